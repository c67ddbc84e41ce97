// The environment along the track: depth profiles on the grid, the medium
// terms derived from them, and the range-dependent updates of the march.
#pragma once

#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

// Reads one depth profile, a list of (depth, value) records ended by the
// first record after the first whose depth is negative, from unit 1 onto grid
// points 1..n_depth+2 of `values`: named points set, gaps filled linearly,
// the deepest point taking the last value.  Points outside the array are not
// stored.  A negative last value (a gap at the bottom of the grid) is refused
// with a console message and the stop.  Relies on n_depth+2 <= values.extent().
void read_depth_profile(InputUnit& input, int n_depth, Real depth_step, Column<Real>& values);

// Reads one profile block (water sound speed, bottom sound speed, density,
// attenuation, then the range of the next block) and derives the wavenumber
// and scale terms of water and bottom on grid points 1..n_depth+2.  At end of
// file instead of the range record, next_profile_range = 2 x range_max.
void read_medium(InputUnit& input, const Grid& grid, Real& next_profile_range, Medium& medium);

// Before each march step: follows the seafloor to the middle of the coming
// step (track.bottom_index, and medium.floor_depth for the exact seafloor
// rule), takes in the next profile block when its range is reached, and drops
// the stability constraints at stab_range (drop_constraints_when_due); each
// change rebuilds the operators.  Under the exact seafloor rule every move of
// the seafloor rebuilds, under the midpoint rule a change of bottom_index.
// On a bathymetry segment of zero length (a vertical step) the seafloor is at
// the depth of the step's far end.  Needs track.bath_index >= 1.
void range_update(InputUnit& input, const Grid& grid, Track& track, Medium& medium, PadeTerms& pade,
                  Operators& ops);

// Once range_now has reached stab_range: the propagator's coefficients again
// without constraints, the operators rebuilt, and stab_range moved beyond the
// end of the march so that it happens once.
void drop_constraints_when_due(const Grid& grid, Track& track, const Medium& medium,
                               PadeTerms& pade, Operators& ops);

}  // namespace pemarch
