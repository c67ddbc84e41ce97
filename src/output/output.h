// Results: transmission loss and decimated field records at every output
// range (run mode 1), the pressure at the receiver depth (array phase), and
// the results archive (run mode 3).
#pragma once

#include <optional>
#include <vector>

#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

// One transmission-loss record on unit 2 for range grid.range_now and, every
// range_decim-th call (when field_record_due), one field record on unit 3;
// advances step_count.
void write_range_output(Units& units, const Grid& grid, Receiver& receiver, const Operators& ops,
                        const Field& field);

inline bool field_record_due(const Receiver& receiver) {
  return receiver.step_count + 1 == receiver.range_decim;
}

// The complex pressure at the receiver depth for the field standing at `range`.
void receiver_pressure(const Receiver& receiver, Real range, const Operators& ops,
                       const Field& field, Real k_ref, Complex& pressure);

// The same from the field's values at the receiver's two grid points,
// rcv_index and rcv_index + 1, for a field held elsewhere than in a Field (a
// lane of a batch); a point outside the arrays contributes nothing.
void receiver_pressure(const Receiver& receiver, Real range, const Column<Real>& dens_fac3,
                       Complex at_receiver, Complex below_receiver, Real k_ref, Complex& pressure);

// The results archive of run mode 3 and its fallback file (units.archive,
// units.fallback) are both written through unit 10.
inline constexpr int archive_unit = 10;

// Stores the pressures of one heading in the results archive "ARYRESPd.res"
// (the record of this run's cell), or appends them to "ARYRESPs.res" when the
// archive cannot be opened.  Stops the run when record 1 has no valid marker.
// Writes nothing, with one console record per run, when the archive was made
// for another element count; notes once per run a frequency, range or source
// depth that lies within rounding of a cell edge.  Writes nothing into a
// file that ends inside a record (archive_damage.h), and says once when an
// archive that exists could not be opened for writing.
void outhlad(Units& units, ArchiveHeader& header, Real ang_freq, Real heading, Real range_end,
             Real src_depth, int n_elem, const Column<Complex>& elem_pressure);

// The size of the field: the depth integral of |field|^2 over grid points
// 2..n_depth+1, in double; up to a constant, the energy flux of the field.
double field_size(int n_depth, Real depth_step, const Field& field);

// The growth guard: the field size at the output ranges against its value at
// the first one (the field after the start).
struct GrowthWatch {
  double reference = 0;   // size at the first output range (the first positive one)
  double largest_db = 0;  // largest rise above it so far, dB (infinite: not a finite size)
  bool warned = false;    // the rise has passed the limit
  bool judged = true;     // false: a field the guard does not judge (run/run.h)
};

// A rise of the field size above its value after the start by more than this
// is reported.  The size of a sound march never rises (0 dB in every case
// measured); the float march on the fine grids that lose the field rises by
// this much within the first kilometre, long before an overflow.
inline constexpr double growth_limit_db = 3.0;

// Takes the size at the next output range; the first call sets the reference.
// Returns the rise in dB the first time it exceeds growth_limit_db (infinite
// for a size that is not a finite number), and nothing otherwise.
std::optional<double> watch_growth(GrowthWatch& watch, double size);

}  // namespace pemarch
