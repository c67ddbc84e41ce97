// The exact seafloor: the operator rows around a seafloor lying anywhere
// inside the cell between the last water point n and the first bottom point
// n + 1 (the two that couple across it, and their neighbours), and the scale
// factor of the grid point whose control volume holds it.
//
// The midpoint rule puts the seafloor halfway between the two points and
// gives the interval the arithmetic mean of 1/rho: both are errors of first
// order in the depth step (the water depth is off by up to half a step, and
// the flux through the interval by the difference of the two means).  Here
// the seafloor lies at z_n + theta h, 0 <= theta <= 1, from the seafloor
// depth the medium carries, and each of rows n and n + 1 is the balance of
// its control volume [z_k - h/2, z_k + h/2] of the pressure p = dens_fac3 u:
//
//   lambda k_ref^2 <1/rho>_k p_k = (F_up - F_lo) / h + (q p weighted by 1/rho)_k,
//
// divided by <1/rho>_k (the volume's mean of 1/rho, split at the seafloor)
// and by dens_fac3(k), so that the row acts on u like every other row.
//  - The flux across the interval that holds the seafloor is
//    F = (p(n+1) - p(n)) / (h <rho>), <rho> = theta + (1 - theta) rho_bottom:
//    the series average, exact for a pressure that is linear on each side
//    with the jump of its slope that the continuity of p'/rho demands.  The
//    other intervals keep their mean of 1/rho.
//  - The wavenumber term is integrated against the linear elements on both
//    halves of the seafloor's interval, water above with its value at n,
//    bottom below with its value at n + 1 and the weight 1/rho_bottom, and
//    carried to u through the scale factors of the points it couples.
// So the rows, and the modes, change continuously as the seafloor moves in
// its cell.  The scale factor dens_fac3 = sqrt(rho c / c_ref) of the point
// whose control volume holds the seafloor is that of the volume's mean flux
// weight 1/(rho c), split at the seafloor (interface_scales): as the seafloor
// moves through the volume, the point's u is kept while its scale changes
// continuously, which is the energy-conserving rule (the flux |u|^2 is kept)
// spread over the volume instead of applied at once when the seafloor passes
// the point.  The pressure operator, the scales and so the march are then
// continuous as the seafloor crosses a grid point.
//
// The mass weights of the march (1/6, 2/3, 1/6 on u) stay those of every
// row: the batched array phase shares them between all rows and terms.
// Where u jumps with the scale factor, each row near the seafloor is scaled
// instead, so that its weights sum on a continuous pressure as they should.
#include <algorithm>
#include <cmath>

#include "march/operator_parts.h"

namespace pemarch::operator_parts {

namespace {

// Integrals over [0, theta] of the linear elements 1 - x and x on [0, 1]:
// of (1 - x)^2, (1 - x) x and x^2.  The integrals over [theta, 1] are 1/3,
// 1/6 and 1/3 less these.
struct Split {
  double upper_upper, upper_lower, lower_lower;
};
Split split_at(double theta) {
  const double t2 = theta * theta, t3 = t2 * theta;
  return {theta - t2 + t3 / 3, t2 / 2 - t3 / 3, t3 / 3};
}

struct WideComplex {
  double re, im;
};
WideComplex operator*(double a, WideComplex z) { return {a * z.re, a * z.im}; }
WideComplex operator+(WideComplex a, WideComplex b) { return {a.re + b.re, a.im + b.im}; }
WideComplex widened(const Complex& z) { return {double(z.real()), double(z.imag())}; }

Complex stored(WideComplex z) { return Complex(Real(z.re), Real(z.im)); }

}  // namespace

// Where the seafloor lies in the cell below grid point n: 0 at n, 1 at n + 1.
double position_in_cell(const Grid& grid, int n, const Medium& medium) {
  return std::clamp(double(medium.floor_depth) / double(grid.depth_step) + 1.0 - double(n), 0.0,
                    1.0);
}

bool exact_rows_exist(const Grid& grid, int n) {
  return grid.scheme.seafloor == SeafloorRule::exact && n >= 2 && n + 1 <= grid.n_depth + 1;
}

void interface_scales(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops) {
  const int n = bottom_index;
  if (!exact_rows_exist(grid, n)) return;
  const double theta = position_in_cell(grid, n, medium);
  // The volume of n holds the seafloor below its middle, that of n + 1 above.
  const int k = theta < 0.5 ? n : n + 1;
  const double water = theta < 0.5 ? 0.5 + theta : theta - 0.5;
  if (theta == 0.5) return;
  const double w = double(medium.scale_water(k)), b = double(medium.scale_bottom(1));
  ops.dens_fac3(k) = Real(1.0 / std::sqrt(water / (w * w) + (1.0 - water) / (b * b)));
}

InterfaceRows interface_rows(const Grid& grid, int bottom_index, const Medium& medium,
                             const Operators& ops) {
  InterfaceRows rows;
  const int n = bottom_index;
  if (!exact_rows_exist(grid, n)) return rows;
  const double h = grid.depth_step;
  const double theta = position_in_cell(grid, n, medium);
  const double rho = medium.rho_bottom(1);
  const Column<Real>& d2 = ops.dens_fac2;
  const Column<Real>& d3 = ops.dens_fac3;
  const Column<Complex>& q = ops.wavenum_sq;
  const double t = 1.0 / 12;

  // Mean of 1/rho over the control volumes of n and n + 1, and the flux
  // coefficient of the interval between them (1 / its mean of rho).
  const double volume_n = theta < 0.5 ? (0.5 + theta) + (0.5 - theta) / rho : 1.0;
  const double volume_b = theta > 0.5 ? (theta - 0.5) + (1.5 - theta) / rho : 1.0 / rho;
  const double series = 1.0 / (theta + (1.0 - theta) * rho);
  const double above = 0.5 * (double(d2(n - 1)) + double(d2(n)));
  const double below = 0.5 * (double(d2(n + 1)) + double(d2(n + 2)));

  // The wavenumber term of the seafloor's interval, by halves: water above
  // (weight 1), bottom below (weight 1/rho).
  const Split w = split_at(theta);
  const WideComplex q_water = widened(q(n)), q_bottom = (1.0 / rho) * widened(q(n + 1));
  const WideComplex interval_nn = w.upper_upper * q_water + (1.0 / 3 - w.upper_upper) * q_bottom;
  const WideComplex interval_nb = w.upper_lower * q_water + (1.0 / 6 - w.upper_lower) * q_bottom;
  const WideComplex interval_bb = w.lower_lower * q_water + (1.0 / 3 - w.lower_lower) * q_bottom;

  // The march's mass weights act on u, which jumps where the scale factor
  // does; on a pressure that is continuous there they sum, in row k, to
  // mass(k) = dens_fac3(k) (1/6 / dens_fac3(k-1) + 2/3 / dens_fac3(k) +
  // 1/6 / dens_fac3(k+1)) instead of 1.  Each row is scaled by it, so that
  // the balance it stands for keeps its mass.
  auto mass = [&](int k) {
    return double(d3(k)) * (1.0 / (6 * double(d3(k - 1))) + 2.0 / (3 * double(d3(k))) +
                            1.0 / (6 * double(d3(k + 1))));
  };

  // The wavenumber term couples points of one medium as the rows of one
  // medium do, on u as if every point had its own scale factor; where a point's
  // scale is its control volume's, the coupling is carried through the ratio of
  // the two (1 at every other point), as the flux terms are carried through
  // the scale factors.  Without it the rows are first order in dz wherever
  // the scale factor differs from the point's own.
  const int held = theta < 0.5 ? n : n + 1;
  const double own = theta < 0.5 ? double(medium.scale_water(n)) : double(medium.scale_bottom(1));
  auto ratio = [&](int k) { return k == held ? double(d3(k)) / own : 1.0; };

  // Row n: the water interval above (mean of 1/rho 1), the seafloor's below.
  {
    const double g = 1.0 / (volume_n * double(d3(n)) * h * h);
    const WideComplex lower =
        (t * ratio(n - 1) / (ratio(n) * volume_n)) * (widened(q(n - 1)) + widened(q(n)));
    const WideComplex diag =
        (1.0 / volume_n) * (t * (widened(q(n - 1)) + 3.0 * widened(q(n))) + interval_nn);
    const WideComplex upper = (double(d3(n + 1)) / (volume_n * double(d3(n)))) * interval_nb;
    const double m = mass(n);
    rows.row[0] = {stored(m * (WideComplex{g * above * double(d3(n - 1)), 0} + lower)),
                   stored(m * (WideComplex{-g * (above + series) * double(d3(n)), 0} + diag)),
                   stored(m * (WideComplex{g * series * double(d3(n + 1)), 0} + upper))};
  }
  // Row n + 1: the seafloor's interval above, the bottom interval below.
  {
    const double g = 1.0 / (volume_b * double(d3(n + 1)) * h * h);
    const double weight = below;  // 1/rho of the bottom interval below
    const WideComplex lower = (double(d3(n)) / (volume_b * double(d3(n + 1)))) * interval_nb;
    const WideComplex diag =
        (1.0 / volume_b) *
        (interval_bb + (t * weight) * (3.0 * widened(q(n + 1)) + widened(q(n + 2))));
    const WideComplex upper = ((t * weight * ratio(n + 2)) / (ratio(n + 1) * volume_b)) *
                              (widened(q(n + 1)) + widened(q(n + 2)));
    const double m = mass(n + 1);
    rows.row[1] = {stored(m * (WideComplex{g * series * double(d3(n)), 0} + lower)),
                   stored(m * (WideComplex{-g * (series + below) * double(d3(n + 1)), 0} + diag)),
                   stored(m * (WideComplex{g * below * double(d3(n + 2)), 0} + upper))};
  }
  // Rows n - 1 and n + 2 are rows of one medium, but their neighbour's scale
  // factor may be the control volume's: their mass is restored the same way,
  // and the wavenumber term's coupling to it is carried through its ratio.
  const ElementConstants c = element_constants(grid);
  auto scaled_row = [&](int k) {
    const OperatorRow r = operator_row(ops, c, k);
    const double m = mass(k);
    const WideComplex lower = widened(r.lower) + (t * (ratio(k - 1) / ratio(k) - 1.0)) *
                                                     (widened(q(k - 1)) + widened(q(k)));
    const WideComplex upper = widened(r.upper) + (t * (ratio(k + 1) / ratio(k) - 1.0)) *
                                                     (widened(q(k)) + widened(q(k + 1)));
    return OperatorRow{stored(m * lower), stored(m * widened(r.diag)), stored(m * upper)};
  };
  const OperatorRow across[2] = {rows.row[0], rows.row[1]};
  rows.first = n - 1 >= 2 ? n - 1 : n;
  rows.count = 0;
  if (n - 1 >= 2) rows.row[rows.count++] = scaled_row(n - 1);
  rows.row[rows.count++] = across[0];
  rows.row[rows.count++] = across[1];
  if (n + 2 <= grid.n_depth + 1) rows.row[rows.count++] = scaled_row(n + 2);
  return rows;
}

}  // namespace pemarch::operator_parts
