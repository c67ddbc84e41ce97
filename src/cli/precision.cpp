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

std::optional<Precision> precision_named(std::string_view word) {
  if (word == "float") return Precision::single;
  if (word == "double") return Precision::wide;
  if (word == "auto") return Precision::automatic;
  return std::nullopt;
}

const char* precision_word(Precision precision) {
  switch (precision) {
    case Precision::single:
      return "float";
    case Precision::wide:
      return "double";
    case Precision::automatic:
      return "auto";
    case Precision::refused:
      break;
  }
  return "refused";
}

PrecisionBound precision_error_bound(const Grid& grid) {
  PrecisionBound e;
  const double steps = std::ceil(double(grid.range_max) / double(grid.dr));
  e.steps = steps >= 1 ? steps : 1;
  const double kh = double(grid.k_ref) * double(grid.depth_step);
  e.bound = e.steps * float_rounding / (kh * kh);
  return e;
}

std::string bound_text(double bound) {
  char text[64];
  std::snprintf(text, sizeof text, "E = %.3g %s %g", bound, bound <= float_error_limit ? "<=" : ">",
                float_error_limit);
  return text;
}

Precision asked_precision(std::optional<Precision> option) {
  if (option) return *option;
  const char* value = std::getenv("PEMARCH_PRECISION");
  if (value == nullptr || *value == '\0') return Precision::automatic;
  return precision_named(value).value_or(Precision::refused);
}

namespace {

// The bound of the input's grid, or nothing when its head cannot be read or
// would be refused (the run then says why).
std::optional<PrecisionBound> input_bound(const std::string& name) {
  try {
    InputUnit input(1, name);
    Grid grid;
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

EngineChoice choose_engine(std::optional<Precision> option, const std::string& input) {
  EngineChoice choice;
  choice.asked = asked_precision(option);
  if (choice.asked == Precision::wide) choice.engine = Precision::wide;
  if (choice.asked != Precision::automatic) return choice;
  const std::string name = input.empty() ? unit_file_name(1) : input;
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return choice;  // the run reports error 29
  // A pipe is read once; a directory or a device is no input, and the run
  // says so.
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    std::fprintf(stderr,
                 "pemarch: --precision auto takes float: the input %s is a pipe, read once "
                 "(give --precision double for a fine grid)\n",
                 name.c_str());
    return choice;
  }
  if (!S_ISREG(status.st_mode)) return choice;
  const std::optional<PrecisionBound> e = input_bound(name);
  std::feclearexcept(FE_ALL_EXCEPT);  // odd values raise flags here, never traps
  if (e && !float_is_accurate(*e)) {
    choice.engine = Precision::wide;
    choice.auto_bound = e->bound;
  }
  return choice;
}

}  // namespace pemarch
