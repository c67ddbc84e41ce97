// Numeric conventions shared by every subsystem.
#pragma once

#include <climits>
#include <cmath>

namespace pemarch {

// pi as the run holds it: the single-precision number nearest to pi.
inline constexpr float single_pi = 3.14159274f;

// Real-to-integer conversion: truncation toward zero.  Values beyond the
// 4-byte range saturate instead of raising the invalid-operation trap, so that
// an absurd input reaches the limit checks and their messages.
inline int trunc_to_int(double value) {
  if (!(value > static_cast<double>(INT_MIN))) return std::isnan(value) ? 0 : INT_MIN;
  if (!(value < static_cast<double>(INT_MAX))) return INT_MAX;
  return static_cast<int>(value);
}

}  // namespace pemarch
