// The estimate of a run's time and memory from its size.
#include "check/run_cost.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "run/array_phase.h"
#include "run/run.h"

namespace pemarch {

namespace {

// Operator rebuilds from the seafloor: one per grid step of depth change
// along the bathymetry up to range_max, at most one per march step; the
// exact seafloor rebuilds at every step where it moves at all.
double seafloor_rebuilds(const Track& track, const Grid& grid, double steps) {
  double changes = 0;
  const double per_change = grid.scheme.seafloor == SeafloorRule::exact ? steps : 1 / grid.depth_step;
  for (int i = 1; i < track.bath_range.extent(); ++i) {
    if (track.bath_range(i) >= grid.range_max) break;
    const double to = track.bath_depth(i + 1);
    if (track.bath_range(i + 1) < track.bath_range(i)) break;  // the terminating point passed
    changes += std::fabs(to - track.bath_depth(i)) * per_change;
  }
  return std::min(changes, steps);
}

// The marches of the array phase, as its plan shares them among the headings
// (h and 360 - h have one), for the range the main march will end at.
int planned_marches(const Grid& grid, const ArrayPhase& array) {
  const RangeSum sum = march_range_sum(grid.dr, grid.range_max);
  if (!sum.end) return array.n_heading;
  auto in = std::make_unique<ArrayInputs>();
  in->n_elem = array.n_elem;
  in->range_end = *sum.end;
  return plan_array_phase(*in, array, lane_code(), 1).n_marches();
}

}  // namespace

RunEstimate estimate_run(const ModelState& state, int n_blocks, int n_threads, int n_depths) {
  using namespace measured;
  const Grid& grid = state.grid;
  const ArrayPhase& array = state.array;
  RunEstimate e;
  const double points = grid.n_depth;
  const double terms = grid.np;
  e.march_steps = std::max(1.0, std::ceil(static_cast<double>(grid.range_max) / grid.dr - 1));
  e.rebuilds = seafloor_rebuilds(state.track, grid, e.march_steps) + std::max(0, n_blocks - 1);
  const double rebuild_seconds =
      points * 1e-9 *
      (grid.np == 1 ? one_term_rebuild_ns_per_point : terms * rebuild_ns_per_point_term);
  const double engine = sizeof(Real) == sizeof(double) ? double_engine_march_factor : 1.0;
  const double depths = std::max(1, n_depths);
  // Several depths: the step of all fields together, a vector of lanes at a
  // time (ten depths fill two), and the output of each.
  const int width = lane_width(lane_code());
  const double vectors = std::ceil(depths / width);
  const double per_vector = march_step_depths_ns_per_point_term * 10 / std::ceil(10.0 / width);
  const double march_ns =
      depths == 1
          ? whole_run_ns_per_point_term
          : vectors * per_vector + depths * (grid.run_mode == 1 ? whole_run_ns_per_point_term -
                                                                      march_step_ns_per_point_term
                                                                : 0.0);
  e.march_seconds =
      engine * e.march_steps * points * terms * march_ns * 1e-9 + e.rebuilds * rebuild_seconds;
  // The element step of d depths in lanes as a + b d per point and term:
  // one depth costs element_step_ns, ten 10 x element_step_depths_ns.
  const double per_depth =
      (10 * element_step_depths_ns_per_point_term - element_step_ns_per_point_term) / 9;
  const double shared = element_step_ns_per_point_term - per_depth;
  const double element_ns =
      depths == 1 ? element_step_ns_per_point_term : shared + per_depth * depths;
  const int np_index = std::clamp(grid.np, 1, 6) - 1;
  const double element_step =
      pade_coefficients_us[np_index] * 1e-6 + points * terms * element_ns * 1e-9;
  if (grid.run_mode >= 2) {
    e.heading_seconds = std::max(0, array.n_elem - 1) * element_step;
    e.threads = std::max(1, std::min(n_threads, array.n_heading));
    const double speedup = e.threads == 1 ? 1.0 : e.threads * array_phase_speedup_per_thread;
    e.array_seconds = planned_marches(grid, array) * e.heading_seconds / speedup;
  }
  // Each worker of the array phase holds two rows of its batch's fields
  // per depth and one more (eight lanes at most) and its coefficient tables.
  const double worker_bytes =
      (1.0 + 2.0 * depths) * (grid.n_depth + 2) * 8 * sizeof(Complex) + 32768.0;
  const double peak_mib = sizeof(Real) == sizeof(double) ? sequential_run_peak_mib_double
                                                         : sequential_run_peak_mib_float;
  e.memory_bytes = peak_mib * 1048576.0 + (e.threads > 1 ? e.threads * worker_bytes : 0.0);
  return e;
}

}  // namespace pemarch
