// The estimate of a run's time and memory from its size.
#include "run/run_cost.h"

#include <algorithm>
#include <cmath>

namespace pemarch {

namespace {

// Operator rebuilds from the seafloor: one per grid step of depth change
// along the bathymetry up to range_max, at most one per march step.
double seafloor_rebuilds(const Track& track, const Grid& grid, double steps) {
  double changes = 0;
  for (int i = 1; i < track.bath_range.extent(); ++i) {
    if (track.bath_range(i) >= grid.range_max) break;
    const double to = track.bath_depth(i + 1);
    if (track.bath_range(i + 1) < track.bath_range(i)) break;  // the terminating point passed
    changes += std::fabs(to - track.bath_depth(i)) / grid.depth_step;
  }
  return std::min(changes, steps);
}

}  // namespace

RunEstimate estimate_run(const ModelState& state, int n_blocks, int n_threads) {
  const Grid& grid = state.grid;
  const ArrayPhase& array = state.array;
  RunEstimate e;
  const double points = grid.n_depth;
  const double terms = grid.np;
  const double groups = std::ceil(terms / 4);
  e.march_steps = std::max(1.0, std::ceil(static_cast<double>(grid.range_max) / grid.dr - 1));
  e.rebuilds = seafloor_rebuilds(state.track, grid, e.march_steps) + std::max(0, n_blocks - 1);
  const double rebuild_seconds = points * groups * build_operators_ns_per_point_group * 1e-9;
  e.march_seconds =
      e.march_steps * points * terms * whole_run_range_independent_ns_per_point_term * 1e-9 +
      e.rebuilds * rebuild_seconds;
  const int np_index = std::clamp(grid.np, 1, 6) - 1;
  const double element_step = pade_coefficients_us[np_index] * 1e-6 + rebuild_seconds +
                              points * terms * march_step_ns_per_point_term * 1e-9;
  if (grid.run_mode >= 2) {
    e.heading_seconds = std::max(0, array.n_elem - 1) * element_step;
    e.threads = std::max(1, std::min(n_threads, array.n_heading));
    const double speedup = e.threads == 1 ? 1.0 : e.threads * array_phase_speedup_per_thread;
    e.array_seconds = array.n_heading * e.heading_seconds / speedup;
  }
  // Each worker of the array phase holds its own field and operator matrices.
  const double worker_bytes =
      (6.0 * mz * mp + 3.0 * mz) * sizeof(Complex) + 3.0 * mz * sizeof(Real);
  const double peak_mib = sizeof(Real) == sizeof(double) ? sequential_run_peak_mib_double
                                                         : sequential_run_peak_mib_float;
  e.memory_bytes = peak_mib * 1048576.0 + (e.threads > 1 ? e.threads * worker_bytes : 0.0);
  return e;
}

}  // namespace pemarch
