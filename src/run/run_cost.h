// What a run will cost in time and memory, estimated from its size with the
// costs measured by the benchmarks of docs/performance.md (Release build,
// Zen 3 at 2.45 GHz).  The input check prints the estimate; the progress line
// weighs the main march against the array phase with it.
#pragma once

#include "state/model_state.h"

namespace pemarch {

// "Whole runs", the range-independent case: the march step and the output of
// run mode 1 together, per grid point and rational term.
inline constexpr double whole_run_range_independent_ns_per_point_term = 6.5;
// "The march step", march_step at n_depth 2000 and 11999: per point and term.
inline constexpr double march_step_ns_per_point_term = 6.3;
// "The operator rebuild", build_operators: per grid point and group of up to
// four terms (42 ns for np 1, 4 x 11.4 for np 4, 6 x 12.3 for np 6).
inline constexpr double build_operators_ns_per_point_group = 42.0;
// "The operator rebuild and the rational coefficients", pade_coefficients per
// call for np = 1..6, microseconds.
inline constexpr double pade_coefficients_us[6] = {0.67, 0.97, 3.2, 5.0, 8.2, 10.7};
// "The parallel array phase": speed-up per thread with 2 to 8 threads.
inline constexpr double array_phase_speedup_per_thread = 0.9;
// "Memory" and "The float and the double-precision build": the peak resident
// memory of a sequential run, whatever the grid, MiB.
inline constexpr double sequential_run_peak_mib_float = 11.0;
inline constexpr double sequential_run_peak_mib_double = 18.8;

struct RunEstimate {
  double march_steps = 0;      // steps of the main march
  double rebuilds = 0;         // operator rebuilds along the track (seafloor and block changes)
  double march_seconds = 0;    // the main march, its rebuilds and its output
  double heading_seconds = 0;  // one heading of the array phase, on one thread
  double array_seconds = 0;    // the whole array phase on `threads` threads
  int threads = 1;             // threads the array phase uses
  double memory_bytes = 0;     // peak resident memory
};

// The estimate for the state after setup; `n_blocks` environment blocks are
// taken in along the track, the array phase runs on `n_threads`.
RunEstimate estimate_run(const ModelState& state, int n_blocks, int n_threads);

}  // namespace pemarch
