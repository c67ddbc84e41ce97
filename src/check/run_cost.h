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
// "The operator rebuild and the rational coefficients", build_operators: per
// grid point, 26 ns for one term (by rows), else 12.5 ns per term (four terms
// to a register).
inline constexpr double one_term_rebuild_ns_per_point = 26.0;
inline constexpr double build_operators_ns_per_point_term = 12.5;
// The same section: pade_coefficients per call for np = 1..6, microseconds.
inline constexpr double pade_coefficients_us[6] = {0.15, 0.39, 2.37, 4.90, 7.96, 9.60};
// "The batched step, the batched rebuild and the element step": one element
// step of the array phase in vector lanes (rebuild and step), per point, term
// and heading.
inline constexpr double batched_element_step_ns_per_point_term = 10.5;
// "The array phase": speed-up per thread with 2 to 8 threads (0.83 to 1.02 on
// the half circle, less on the full circle's fewer batches).
inline constexpr double array_phase_speedup_per_thread = 0.85;
// "The two engines": the double
// engine's main march costs this much more than the float one's
// (range-independent case, 442.7 ms against 401.4 ms).
inline constexpr double double_engine_march_factor = 1.10;
// "Memory": the peak resident memory of a sequential run, whatever the grid,
// MiB (float and double programs, bench/cases, /usr/bin/time -v).
inline constexpr double sequential_run_peak_mib_float = 8.8;
inline constexpr double sequential_run_peak_mib_double = 13.8;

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
