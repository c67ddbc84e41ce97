// The precision rule and the choice of the engine before the run.
#include "cli/precision.h"

#include <sys/stat.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "io/run_end.h"
#include "io/units.h"
#include "run/run.h"

namespace pemarch {

PrecisionBound precision_error_bound(const Grid& grid) {
  PrecisionBound e;
  const double steps = std::ceil(double(grid.range_max) / double(grid.dr));
  e.steps = steps >= 1 ? steps : 1;
  const double kh = double(grid.k_ref) * double(grid.depth_step);
  e.bound = e.steps * float_rounding / (kh * kh);
  e.limit = float_error_limit_for(grid.scheme.rotation_deg);
  return e;
}

std::string bound_text(double bound, double limit) {
  char text[64];
  std::snprintf(text, sizeof text, "E = %.3g %s %g", bound, bound <= limit ? "<=" : ">", limit);
  return text;
}

namespace {

// The bound of the input's grid, or nothing when its head cannot be read or
// would be refused (the run then says why).
std::optional<PrecisionBound> input_bound(const UnitFile& file, double rotation_deg) {
  try {
    InputUnit input(1, file);
    Grid grid;
    grid.scheme.rotation_deg = rotation_deg;
    RunHead head;
    read_run_head(input, grid, head);
    grid.k_ref = reference_wavenumber(head.freq, grid.c_ref);
    const PrecisionBound e = precision_error_bound(grid);
    if (!std::isfinite(e.bound)) return std::nullopt;  // a zero step: setup refuses it
    return e;
  } catch (const RunStop&) {
  } catch (const IoFailure&) {
  }
  return std::nullopt;
}

}  // namespace

void choose_engine(CommandLine& command) {
  command.engine = command.precision == Precision::double_march ? Precision::double_march
                                                                : Precision::float_march;
  // A refused variable: the float engine refuses it, before it reads anything.
  if (command.precision != Precision::automatic || command.refused_precision ||
      command.refused_portable)
    return;
  const UnitFile& input = command.files.input;
  struct stat status {};
  if (::stat(input.path.c_str(), &status) != 0) return;  // the run reports error 29
  // A pipe is read once; a directory or a device is no input, and the run
  // says so.
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    std::fprintf(stderr,
                 "%s: --precision auto takes float: the input %s is a pipe, read once "
                 "(give --precision double for a fine grid)\n",
                 command.program.c_str(), input.name.c_str());
    return;
  }
  if (!S_ISREG(status.st_mode)) return;
  const std::optional<PrecisionBound> e = input_bound(input, command.rotation_deg);
  std::feclearexcept(FE_ALL_EXCEPT);  // odd values raise flags here, never traps
  if (e && !float_is_accurate(*e)) {
    command.engine = Precision::double_march;
    command.auto_bound = e->bound;
  }
}

}  // namespace pemarch
