// The range-dependent updates made before each march step: the seafloor, the
// profile blocks and the stability constraints, each with its rebuild of the
// operators.  The seafloor is taken at the middle of the coming step; its
// depth goes with the medium, for the exact seafloor rule.
#include "env/environment.h"
#include "march/march.h"
#include "rational/rational.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

// Seafloor depth at range r on the bathymetry segment that starts at point b,
// extrapolated along the segment beyond its ends.  A segment of zero length is
// a vertical step of the seafloor: past it, the depth is that of its far end.
double floor_depth_at(const Track& track, int b, double r) {
  const int last = track.bath_range.extent();
  if (b + 1 > last) return track.bath_depth(last);
  const Real r0 = track.bath_range(b), r1 = track.bath_range(b + 1);
  const double d0 = track.bath_depth(b), d1 = track.bath_depth(b + 1);
  if (r1 == r0) return d1;
  return (r - r0) * (d1 - d0) / (static_cast<double>(r1) - r0) + d0;
}

}  // namespace

void range_update(InputUnit& input, const Grid& grid, Track& track, Medium& medium, PadeTerms& pade,
                  Operators& ops) {
  // Bathymetry: one segment at most per step, so with points closer than dr
  // the segment lags and the depth is extrapolated along it.
  if (track.bath_index + 1 <= track.bath_range.extent() &&
      grid.range_now >= track.bath_range(track.bath_index + 1)) {
    ++track.bath_index;
  }
  const double middle = static_cast<double>(grid.range_now) + 0.5 * static_cast<double>(grid.dr);
  const double floor_depth = floor_depth_at(track, track.bath_index, middle);
  const int old_bottom = track.bottom_index;
  const Real old_floor = medium.floor_depth;
  track.bottom_index = seafloor_index(floor_depth, grid.depth_step, grid.n_depth);
  medium.floor_depth = static_cast<Real>(floor_depth);
  // The exact seafloor moves inside its cell too, and every move rebuilds.
  const bool floor_moved =
      grid.scheme.seafloor == SeafloorRule::exact && medium.floor_depth != old_floor;
  // Only the rows from the seafloor's down change: the operators stand as
  // the last rebuild left them, for this medium and these coefficients.
  if (track.bottom_index != old_bottom) {
    rebuild_operators_below(grid, grid.np,
                            first_row_a_seafloor_move_changes(old_bottom, track.bottom_index),
                            track.bottom_index, medium, pade, ops);
  } else if (floor_moved) {
    rebuild_operators_within_cell(grid, grid.np, track.bottom_index, medium, pade, ops);
  }

  // The next profile block, one per step.
  if (grid.range_now >= track.next_profile_range) {
    read_medium(input, grid, track.next_profile_range, medium);
    build_operators(grid, grid.np, track.bottom_index, medium, pade, ops);
  }

  drop_constraints_when_due(grid, track, medium, pade, ops);
}

void drop_constraints_when_due(const Grid& grid, Track& track, const Medium& medium,
                               PadeTerms& pade, Operators& ops) {
  // Past stab_range the march needs no stability constraints; they are
  // dropped once, and stab_range is moved beyond the end of the march.
  if (grid.range_now >= track.stab_range) {
    track.stab_range = 2 * grid.range_max;
    pade_coefficients(grid.np, 0, grid.scheme.rotation_deg, RationalKind::propagator, grid.k_ref,
                      grid.dr, pade);
    build_operators(grid, grid.np, track.bottom_index, medium, pade, ops);
  }
}

}  // namespace pemarch
