// The one-heading path of the array phase: the geometry of the line array,
// the run-mode-2 text records, and one heading marched from element to
// element as the plain loop marches it, the yardstick of the batched marches.
#include <algorithm>
#include <cmath>
#include <complex>

#include "io/free_format.h"
#include "march/march.h"
#include "output/output.h"
#include "rational/rational.h"
#include "run/array_phase.h"
#include "state/grid_rules.h"

namespace pemarch {

TextRecord heading_record(const Grid& grid, Real heading_now, Real range_end, int n_elem) {
  return TextRecord()
      .real(static_cast<float>(heading_now))
      .real(static_cast<float>(range_end))
      .real(static_cast<float>(grid.src_depth))
      .integer(n_elem);
}

TextRecord element_record(Real range, Complex pressure) {
  return TextRecord().real(static_cast<float>(range)).complex(std::complex<float>(pressure));
}

void write_heading_record(Units& units, const Grid& grid, Real heading_now, Real range_end,
                          int n_elem) {
  write_record(units.field_file, heading_record(grid, heading_now, range_end, n_elem));
}

void write_element_record(Units& units, Real range, Complex pressure) {
  write_record(units.field_file, element_record(range, pressure));
}

void march_heading(const HeadingInputs& in, int f, HeadingWork& work, Units* units) {
  Grid& grid = work.grid;
  const bool text_out = units != nullptr && grid.run_mode == 2;
  const ArrayPhase& array = in.array;
  const Real heading_now = array.heading_deg(f);
  if (text_out) write_heading_record(*units, grid, heading_now, in.range_end, array.n_elem);
  grid.range_now = in.range_end;
  // Only the field needs restoring: every step rebuilds the matrices of its
  // terms before it reads them, and the march step writes its work vector
  // before it reads it.
  std::copy(array.saved_field.data(), array.saved_field.data() + std::max(grid.n_depth + 2, 0),
            work.field.field.data());
  receiver_pressure(in.receiver, in.range_end, work.ops, work.field, grid.k_ref,
                    work.elem_pressure(1));
  if (text_out) write_element_record(*units, grid.range_now, work.elem_pressure(1));

  element_ranges(work.elem_range, in.range_end, array.elem_offset, array.n_elem, heading_now);
  for (int l = 2; l <= array.n_elem; ++l) {
    grid.dr = work.elem_range(l) - work.elem_range(l - 1);
    grid.range_now = work.elem_range(l);
    // Two elements at the same range: the exact propagator of a zero step is
    // the identity, so the field stays as it stands.
    if (grid.dr != 0) {
      pade_coefficients(grid.np, grid.n_stab, grid.scheme.rotation_deg, RationalKind::propagator,
                        grid.k_ref, grid.dr, work.pade);
      build_operators(grid, grid.np, in.bottom_index, in.medium, work.pade, work.ops);
      march_step(grid.n_depth, grid.np, work.ops, work.field);
    }
    receiver_pressure(in.receiver, grid.range_now, work.ops, work.field, grid.k_ref,
                      work.elem_pressure(l));
    if (text_out) write_element_record(*units, grid.range_now, work.elem_pressure(l));
  }
}

void element_ranges(Column<Real>& elem_range, Real range_end, const Column<Real>& elem_offset,
                    int n_elem, Real heading_now) {
  constexpr double pi = single_pi;  // the angle is formed in double precision
  elem_range(1) = range_end;
  if (n_elem < 2) return;
  // The angle between the array line and the direction back to the source.
  const float a = static_cast<float>(pi - heading_now * pi / 180);
  const float c = std::cos(a);
  const double r = range_end;
  for (int l = 2; l <= n_elem; ++l) {
    const double d = (static_cast<double>(elem_offset(l)) - elem_offset(1)) * 1000;
    // Law of cosines; the sum is a square (r - d)^2 or more, so a negative
    // value can only be rounding and means zero.
    const double square = r * r + d * (d - 2 * r * c);
    elem_range(l) = static_cast<Real>(std::sqrt(square > 0 ? square : 0.0));
  }
}

}  // namespace pemarch
