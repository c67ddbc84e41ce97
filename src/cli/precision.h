// The precision of the march, and the rule by which --precision auto chooses
// it.  The program holds two engines, the whole model compiled in single and
// in double precision; the files are the same single-precision layout either
// way.  main reads the head of the input with the single-precision reader,
// decides, and runs one engine from the start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/model_state.h"

namespace pemarch {

enum class Precision {
  single,     // float: the model state, the operators and the march
  wide,       // double
  automatic,  // single where the grid allows it, else double
  refused,    // PEMARCH_PRECISION holds another word: the run refuses it
};

// "float", "double", "auto".
std::optional<Precision> precision_named(std::string_view word);
const char* precision_word(Precision precision);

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
// without bound.  The constraints and np do not move the boundary.
inline constexpr double float_rounding = 0x1p-24;
inline constexpr double float_error_limit = 0.025;

struct PrecisionBound {
  double steps = 0;  // main-march steps: range_max / dr rounded up, at least 1
  double bound = 0;  // E
};
PrecisionBound precision_error_bound(const Grid& grid);
inline bool float_is_accurate(const PrecisionBound& e) { return e.bound <= float_error_limit; }

// "E = 2.17 > 0.025", "E = 0.017 <= 0.025": the bound against the limit.
std::string bound_text(double bound);

// What main runs: one engine, and the bound when auto chose it (else -1).
struct EngineChoice {
  Precision asked = Precision::automatic;
  Precision engine = Precision::single;
  double auto_bound = -1;
};

// The precision asked for: the option when given, else PEMARCH_PRECISION
// when set and not empty (refused when it is another word), else auto.
Precision asked_precision(std::optional<Precision> option);

// Decides before anything runs.  auto reads records 1 to 5 of unit 1
// (`input`, else FORT1, else fort.1) with setup's own reader, and takes the
// double engine where float_is_accurate fails.  An input that cannot be read
// twice (a pipe) is not read: auto takes float and says so on the standard
// error stream; a directory or a device takes float silently (the run then
// refuses it).  An input that cannot be read, or whose head setup would
// refuse, takes float: that engine reports it as a run always has.
EngineChoice choose_engine(std::optional<Precision> option, const std::string& input);

}  // namespace pemarch
