// The starting field: a point source on the depth grid, carried one range
// step out with the march machinery.
//
// Two one-term steps with (1 - X)^-1 smooth the grid source into
// (1 - X)^-2 delta; the rational approximation of
// (1 - X)^2 (1 + X)^(-1/4) exp(i k_ref dr (sqrt(1 + X) - 1)) then leaves
// (1 + X)^(-1/4) exp(i k_ref dr (sqrt(1 + X) - 1)) applied to the source,
// the field at range dr.
#include <algorithm>
#include <cmath>

#include "march/march.h"
#include "rational/rational.h"

namespace pemarch {

void place_source(const Grid& grid, const Medium& medium, Field& field) {
  const double q = double(grid.src_depth) / double(grid.depth_step) + 1.0;
  // Both carrying points must lie on the grid and in the arrays; the test is
  // made on q itself so that no out-of-range value is converted to an integer.
  const int last_point = std::min(grid.n_depth + 2, field.field.extent());
  if (!(q >= 1.0 && q < double(last_point) + 1.0)) return;
  const int src_index = int(q);  // truncation toward zero
  const Real src_frac = Real(q - src_index);

  // Amplitude per unit depth, scaled to the field with the scale factor of the
  // shallower point for both points.
  const double s = std::sqrt(2.0 * double(grid.pi) / double(grid.k_ref));
  const double e = double(grid.depth_step) * double(medium.scale_water(src_index));
  field.field(src_index) = Complex(Real(((1.0 - double(src_frac)) * s) / e), 0);
  if (src_index + 1 <= last_point)
    field.field(src_index + 1) = Complex(Real((double(src_frac) * s) / e), 0);
}

void self_starter(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops,
                  PadeTerms& pade, Field& field) {
  place_source(grid, medium, field);

  // The single term (1 + 0 X) / (1 - X), applied twice.
  pade.pade_num(1) = Complex(0, 0);
  pade.pade_den(1) = Complex(-1, 0);
  build_operators(grid, 1, bottom_index, medium, pade, ops);
  march_step(grid.n_depth, 1, ops, field);
  march_step(grid.n_depth, 1, ops, field);

  // The starting operator's own rational terms, for one step dr.
  pade_coefficients(grid.np, grid.n_stab, grid.scheme.rotation_deg, RationalKind::self_starter,
                    grid.k_ref, grid.dr, pade);
  build_operators(grid, grid.np, bottom_index, medium, pade, ops);
  march_step(grid.n_depth, grid.np, ops, field);
}

}  // namespace pemarch
