// The costs the run estimate uses, measured by the benchmarks.  Made by
// bench/measure_costs.py on AMD EPYC, 2027-01-02, processors 3;
// run `python3 bench/measure_costs.py build` after a Release build to measure
// them again (docs/performance.md).  Do not edit by hand.
#pragma once

namespace pemarch::measured {

// Whole runs of bench/cases/range-independent.txt (run mode 1, float): the
// march step and the output together, ns per grid point and rational term.
inline constexpr double whole_run_ns_per_point_term = 6.5;
// march_step at n_depth 2000 and 11999, np 4 and 6: ns per point and term.
inline constexpr double march_step_ns_per_point_term = 5.95;
// build_operators: ns per point for one term (by rows), per point and term for more.
inline constexpr double one_term_rebuild_ns_per_point = 23.9;
inline constexpr double rebuild_ns_per_point_term = 11.4;
// pade_coefficients per call for np = 1..6, microseconds.
inline constexpr double pade_coefficients_us[6] = {0.103, 0.363, 2.18, 3.93, 6.43, 8.72};
// march_lanes, the array phase's element step in lanes (rebuild and step):
// ns per point, term and heading.
inline constexpr double element_step_ns_per_point_term = 7.68;
// The same with ten source depths in every lane: ns per point, term and field.
inline constexpr double element_step_depths_ns_per_point_term = 1.5;
// march_step_fields with ten source depths: ns per point, term and field.
inline constexpr double march_step_depths_ns_per_point_term = 1.43;
// The array phase of bench/cases/array-half-circle.txt on 4 threads
// against one, less the main march alone: speed-up per thread.
inline constexpr double array_phase_speedup_per_thread = 0.872;
// The double engine's whole run of the range-independent case against the float one's.
inline constexpr double double_engine_march_factor = 1.1;
// Peak resident memory of a sequential run, MiB (float: the largest of the
// cases above; double: the range-independent case).
inline constexpr double sequential_run_peak_mib_float = 11.3;
inline constexpr double sequential_run_peak_mib_double = 13.1;

}  // namespace pemarch::measured
