// The estimate of a run's time and memory from its size.
#include "check/run_cost.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "march/march.h"
#include "run/array_phase.h"
#include "run/run.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

// The rebuilds a moving seafloor makes along the track, step by step as
// range_update makes them: the seafloor at the middle of each step, on the
// bathymetry segment it has reached (one segment at most per step,
// extrapolated along it); a move of its grid point, or with the exact
// seafloor any move of its depth, rebuilds the rows from
// first_row_a_seafloor_move_changes down.  `full` counts the rows rebuilt in
// rebuilds of all n_depth rows; a move of the exact seafloor within its cell
// keeps those rows' assembly and eliminates again, for its measured share.
struct SeafloorRebuilds {
  double count = 0, full = 0;
};
SeafloorRebuilds seafloor_rebuilds(const Track& track, const Grid& grid, double steps) {
  using measured::within_cell_rebuild_share;
  SeafloorRebuilds rebuilds;
  const int last = track.bath_range.extent();
  const bool exact = grid.scheme.seafloor == SeafloorRule::exact;
  int segment = track.bath_index, bottom = track.bottom_index;
  Real floor = static_cast<Real>(track.bath_depth(1));
  Real range_now = grid.dr;
  for (double step = 1; step <= steps; ++step, range_now = range_now + grid.dr) {
    if (segment + 1 <= last && range_now >= track.bath_range(segment + 1)) ++segment;
    const double middle = static_cast<double>(range_now) + 0.5 * static_cast<double>(grid.dr);
    double depth = track.bath_depth(std::min(segment + 1, last));
    if (segment + 1 <= last && track.bath_range(segment + 1) != track.bath_range(segment)) {
      const double r0 = track.bath_range(segment), r1 = track.bath_range(segment + 1);
      const double d0 = track.bath_depth(segment), d1 = track.bath_depth(segment + 1);
      depth = (middle - r0) * (d1 - d0) / (r1 - r0) + d0;
    }
    const int now = seafloor_index(depth, grid.depth_step, grid.n_depth);
    const bool moved = exact && static_cast<Real>(depth) != floor;
    if (now != bottom || moved) {
      const int first_row = first_row_a_seafloor_move_changes(bottom, now);
      rebuilds.count += 1;
      const double share = now == bottom ? within_cell_rebuild_share : 1.0;
      rebuilds.full +=
          share * std::max(0.0, grid.n_depth + 2.0 - first_row) / std::max(1, grid.n_depth);
    }
    bottom = now;
    floor = static_cast<Real>(depth);
  }
  return rebuilds;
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
  const SeafloorRebuilds seafloor = seafloor_rebuilds(state.track, grid, e.march_steps);
  e.full_rebuilds = seafloor.full + std::max(0, n_blocks - 1);
  e.rebuilds = seafloor.count + std::max(0, n_blocks - 1);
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
      engine * e.march_steps * points * terms * march_ns * 1e-9 + e.full_rebuilds * rebuild_seconds;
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
