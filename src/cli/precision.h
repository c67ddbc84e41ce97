// The precision of the march, and the rule by which --precision auto chooses
// it.  The program holds two engines, the whole model compiled in single and
// in double precision; the files are the same single-precision layout either
// way.  main reads the head of the input with the single-precision reader,
// decides, and runs one engine from the start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "state/model_state.h"

namespace pemarch {

// The rule.  Every assembled operator entry of the single-precision march is
// rounded to 24 bits, and what a row does to a smooth field is the small
// difference of large entries, smaller by (k_ref dz)^2: each step moves the
// eigenvalues of the one-step operator by about 2^-24 / (k_ref dz)^2, and
// the steps add up.  The bound of the accumulated error,
//
//     E = n_steps x 2^-24 / (k_ref x depth_step)^2,
//
// tells where the float march stays with the double one: at E <= 0.025 within
// 0.03 dB on a flat guide and 0.08 dB in the wedge (docs/validation.md); at
// 0.035 the wedge is 0.41 dB off, and from about 0.4 the field can grow
// without bound.  The constraints and np do not move the boundary.  A
// rotated step damps the evanescent part of the spectrum, and the float
// march's rounding then costs accuracy sooner: within 0.05 dB of double up
// to E = 0.0163 on the decks of the study, 0.11 dB at 0.0174 (the wedge
// rotated by 45 degrees) and 0.65 dB at 0.0242 (the Pekeris example rotated
// by 30 degrees), so auto's limit for it is 0.012, with a margin
// (tools/reference/float_bound.py, docs/validation.md).
inline constexpr double float_rounding = 0x1p-24;
inline constexpr double float_error_limit = 0.025;
inline constexpr double rotated_float_error_limit = 0.012;
inline double float_error_limit_for(double rotation_deg) {
  return rotation_deg != 0 ? rotated_float_error_limit : float_error_limit;
}

struct PrecisionBound {
  double steps = 0;                   // main-march steps: range_max / dr rounded up, at least 1
  double bound = 0;                   // E
  double limit = float_error_limit;   // the largest E at which float stays accurate
};
// E of the grid, and the limit of its rational step (grid.scheme.rotation_deg).
PrecisionBound precision_error_bound(const Grid& grid);
inline bool float_is_accurate(const PrecisionBound& e) { return e.bound <= e.limit; }

// "E = 2.17 > 0.025", "E = 0.017 <= 0.025": the bound against the limit.
std::string bound_text(double bound, double limit = float_error_limit);

// Decides before anything runs: sets command.engine, and command.auto_bound
// when auto chose double.  auto reads records 1 to 5 of unit 1 with setup's
// own reader, and takes the double engine where float_is_accurate fails.  An
// input that cannot be read twice (a pipe) is not read: auto takes float and
// says so on the standard error stream; a directory or a device takes float
// silently (the run then refuses it).  An input that cannot be read, or whose
// head setup would refuse, takes float: that engine reports it as a run
// always has.
void choose_engine(CommandLine& command);

}  // namespace pemarch
