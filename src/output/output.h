// Results: transmission loss and decimated field records at every output
// range (run mode 1), the pressure at the receiver depth (array phase), and
// the results archive (run mode 3).
#pragma once

#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

// One transmission-loss record on unit 2 for range grid.range_now and, every
// range_decim-th call, one field record on unit 3; advances step_count.
void write_range_output(Units& units, const Grid& grid, Receiver& receiver, const Operators& ops,
                        const Field& field);

// The complex pressure at the receiver depth for the field standing at `range`.
void receiver_pressure(const Receiver& receiver, Real range, const Operators& ops,
                       const Field& field, Real k_ref, Complex& pressure);

// The same from the field's values at the receiver's two grid points,
// rcv_index and rcv_index + 1, for a field held elsewhere than in a Field (a
// lane of a batch); a point outside the arrays contributes nothing.
void receiver_pressure(const Receiver& receiver, Real range, const Column<Real>& dens_fac3,
                       Complex at_receiver, Complex below_receiver, Real k_ref, Complex& pressure);

// Stores the pressures of one heading in the results archive "ARYRESPd.res"
// (the record of this run's cell), or appends them to "ARYRESPs.res" when the
// archive cannot be opened.  Stops the run when record 1 has no valid marker.
void outhlad(Units& units, ArchiveHeader& header, Real ang_freq, Real heading, Real range_end,
             Real src_depth, int n_elem, const Column<Complex>& elem_pressure);

}  // namespace pemarch
