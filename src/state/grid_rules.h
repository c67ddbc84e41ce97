// The rules and constants that tie the run's numbers to the grid, written
// once for every routine that uses them: setup, the range updates, the
// profile reader, the input check, the receiver output and the march.
#pragma once

#include <climits>
#include <cmath>

namespace pemarch {

// pi as the run holds it: the single-precision number nearest to pi.
inline constexpr float single_pi = 3.14159274f;

// Added to the field in the march step's product before the solve, so that a
// field of exact zeros does not stay exact zeros (and every lane of a batched
// march performs the same additions as the one-field step).
inline constexpr float march_guard = 1e-30f;

// Real-to-integer conversion: truncation toward zero.  Values beyond the
// 4-byte range saturate instead of raising the invalid-operation trap, so that
// an absurd input reaches the limit checks and their messages.
inline int trunc_to_int(double value) {
  if (!(value > static_cast<double>(INT_MIN))) return std::isnan(value) ? 0 : INT_MIN;
  if (!(value < static_cast<double>(INT_MAX))) return INT_MAX;
  return static_cast<int>(value);
}

// The seafloor's grid index for a floor at `floor_depth`: the last water
// point, the grid point at or just above the floor, trunc(depth / dz + 1),
// kept within 2..n_depth (n_depth wins when it is below 2).
inline int seafloor_index(double floor_depth, double depth_step, int n_depth) {
  int n = trunc_to_int(floor_depth / depth_step + 1);
  if (n < 2) n = 2;
  if (n > n_depth) n = n_depth;
  return n;
}

// The grid point a profile's depth z belongs to: the nearest, a depth half-way
// between two points going to the deeper one, trunc(z / dz + 1.5).  Depths
// beyond an array of `extent` points give extent + 2, depths far above the
// surface -1 (also a depth that is not a number gives extent + 2), so that the
// conversion stays defined and such points are never stored.
inline int profile_point_index(double z, double depth_step, int extent) {
  const double position = z / depth_step + 1.5;
  if (!(position < extent + 2.0)) return extent + 2;
  if (position < -1.0) return -1;
  return static_cast<int>(position);
}

}  // namespace pemarch
