// The costs the run estimate uses, measured by the benchmarks.  Made by
// bench/measure_costs.py on AMD EPYC, 2027-01-02, processors 13,14;
// run `python3 bench/measure_costs.py build` after a Release build to measure
// them again (docs/performance.md).  Do not edit by hand.
#pragma once

namespace pemarch::measured {

// Whole runs of bench/cases/range-independent.txt (run mode 1, float): the
// march step and the output together, ns per grid point and rational term.
inline constexpr double whole_run_ns_per_point_term = 6.17;
// march_step at n_depth 2000 and 11999, np 4 and 6: ns per point and term.
inline constexpr double march_step_ns_per_point_term = 5.91;
// build_operators: ns per point for one term (by rows), per point and term for more.
inline constexpr double one_term_rebuild_ns_per_point = 23.7;
inline constexpr double rebuild_ns_per_point_term = 10.8;
// rebuild_operators_within_cell against rebuild_operators_below on the same
// rows (n_depth 500, 2000 and 11999, np 4 and 6): the share of a rebuild that a
// move of the exact seafloor within its cell costs.
inline constexpr double within_cell_rebuild_share = 0.502;
// pade_coefficients per call for np = 1..6, microseconds.
inline constexpr double pade_coefficients_us[6] = {0.108, 0.351, 2.16, 3.75, 6.21, 8.48};
// march_lanes, the array phase's element step in lanes (rebuild and step):
// ns per point, term and heading.
inline constexpr double element_step_ns_per_point_term = 7.6;
// The same with ten source depths in every lane: ns per point, term and field.
inline constexpr double element_step_depths_ns_per_point_term = 1.48;
// march_step_fields with ten source depths: ns per point, term and field.
inline constexpr double march_step_depths_ns_per_point_term = 1.37;
// The array phase of bench/cases/array-half-circle.txt on 4 threads
// against one, less the main march alone: speed-up per thread.
inline constexpr double array_phase_speedup_per_thread = 0.858;
// The double engine's whole run of the range-independent case against the float one's.
inline constexpr double double_engine_march_factor = 1.11;
// Peak resident memory of a sequential run, MiB (float: the largest of the
// cases above; double: the range-independent case).
inline constexpr double sequential_run_peak_mib_float = 14.3;
inline constexpr double sequential_run_peak_mib_double = 13.6;

}  // namespace pemarch::measured
