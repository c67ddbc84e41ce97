// The parts of the operator rebuild that its forms share: double-precision
// complex helpers, the element constants, the point coefficients and the rows
// of k_ref^2 X.  Internal to src/march.
#pragma once

#include "march/march.h"

namespace pemarch::operator_parts {

// A complex intermediate in double precision, with the textbook product.
struct Wide {
  double re;
  double im;
};

inline Wide wide(const Complex& z) { return {double(z.real()), double(z.imag())}; }
inline Wide mul(Wide a, Wide b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex narrow(Wide z) { return Complex(Real(z.re), Real(z.im)); }

// m + c x z, with the real mass weight m adding to the real part.
inline Complex mass_plus(Real m, const Complex& c, const Complex& z) {
  Wide p = mul(wide(c), wide(z));
  return narrow({double(m) + p.re, p.im});
}

// Stored value times the double-precision reciprocal pivot.
inline Complex scaled(const Complex& z, Wide r) { return narrow(mul(wide(z), r)); }

// The element constants, each held in single precision.
struct ElementConstants {
  Real a;       // half the second-difference weight
  Real m_off;   // k_ref^2 x off-diagonal mass weight
  Real m_diag;  // k_ref^2 x diagonal mass weight
  Real t;       // 1/12
};

inline ElementConstants element_constants(const Grid& grid) {
  const double h = grid.depth_step;
  const double k_sq = double(grid.k_ref) * double(grid.k_ref);
  return {Real(0.5 / (h * h)), Real(k_sq / 6.0), Real(k_sq * 2.0 / 3.0), 0.083333336f};
}

// Point coefficients of points first_point..last (at most n_depth+2).  Water
// down to the seafloor point bottom_index; below it the bottom arrays, which
// count from the seafloor (entry j is point bottom_index + j).
inline void point_coefficients(int n_depth, int bottom_index, const Medium& medium, Operators& ops,
                               int first_point = 1, int last = mz) {
  const int last_point = last < n_depth + 2 ? last : n_depth + 2;
  const int last_water = bottom_index < last_point ? bottom_index : last_point;
  for (int i = first_point; i <= last_water; ++i) {
    ops.dens_fac1(i) = Real(1.0 / double(medium.scale_water(i)));
    ops.dens_fac2(i) = 1;
    ops.dens_fac3(i) = medium.scale_water(i);
    ops.wavenum_sq(i) = Complex(medium.wavenum_sq_water(i), 0);
  }
  const int first_bottom = last_water + 1 > first_point ? last_water + 1 : first_point;
  for (int i = first_bottom; i <= last_point; ++i) {
    const int j = i - bottom_index;
    ops.dens_fac1(i) = Real(double(medium.rho_bottom(j)) / double(medium.scale_bottom(j)));
    ops.dens_fac2(i) = Real(1.0 / double(medium.rho_bottom(j)));
    ops.dens_fac3(i) = medium.scale_bottom(j);
    ops.wavenum_sq(i) = medium.wavenum_sq_bottom(j);
  }
}

// Row k of k_ref^2 X: the flux terms are real, the wavenumber term adds the
// imaginary parts.  Formed in double, stored in single precision.
struct OperatorRow {
  Complex lower, diag, upper;
};

inline OperatorRow operator_row(const Operators& ops, const ElementConstants& c, int k) {
  const Column<Real>& d1 = ops.dens_fac1;
  const Column<Real>& d2 = ops.dens_fac2;
  const Column<Real>& d3 = ops.dens_fac3;
  const Column<Complex>& q = ops.wavenum_sq;
  const Real t = c.t;
  const double s = double(c.a) * double(d1(k));
  const Wide q_up = wide(q(k - 1)), q_here = wide(q(k)), q_down = wide(q(k + 1));
  return {
      narrow(
          {s * (double(d2(k - 1)) + double(d2(k))) * double(d3(k - 1)) + t * (q_up.re + q_here.re),
           t * (q_up.im + q_here.im)}),
      narrow({-s * (double(d2(k - 1)) + 2.0 * double(d2(k)) + double(d2(k + 1))) * double(d3(k)) +
                  t * (q_up.re + 6.0 * q_here.re + q_down.re),
              t * (q_up.im + 6.0 * q_here.im + q_down.im)}),
      narrow({s * (double(d2(k)) + double(d2(k + 1))) * double(d3(k + 1)) +
                  t * (q_here.re + q_down.re),
              t * (q_here.im + q_down.im)})};
}

// The exact seafloor (interface_rows.cpp).  interface_scales sets the scale
// factor of the grid point whose control volume holds the seafloor from the
// volume's mean flux weight (under the midpoint rule it does nothing);
// interface_rows gives the rows n - 1 .. n + 2 around the seafloor (n =
// bottom_index), which replace operator_row's there; first = 0 (no row)
// under the midpoint rule.
void interface_scales(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops);
// Whether the exact seafloor has its rows at seafloor point n (n and n + 1
// inside the rows 2..n_depth+1 that the march solves).
bool exact_rows_exist(const Grid& grid, int n);

inline constexpr int interface_row_count = 4;
struct InterfaceRows {
  int first = 0;  // the first row replaced (n - 1, or 2 when n = 2)
  int count = 0;  // rows first .. first + count - 1, all within 2..n_depth+1
  OperatorRow row[interface_row_count];
};
InterfaceRows interface_rows(const Grid& grid, int bottom_index, const Medium& medium,
                             const Operators& ops);

// The point coefficients that rows first_row..n_depth+1 read (points
// first_row - 1 and below), with the exact seafloor's scale factor.
inline void rebuild_points(const Grid& grid, int first_row, int bottom_index, const Medium& medium,
                           Operators& ops) {
  point_coefficients(grid.n_depth, bottom_index, medium, ops, first_row > 2 ? first_row - 1 : 1);
  interface_scales(grid, bottom_index, medium, ops);
}

// Rows from..last in three spans: operator_row's rows above the interface
// rows, the interface rows, operator_row's rows below.  A rebuild loops over
// each span on its own, so that no row asks which kind it is (the rebuild is
// a hot loop).  A span is empty when its end comes before its start.
struct RowSpans {
  int above_from, above_to;    // operator_row
  int across_from, across_to;  // interface.row[k - interface.first]
  int below_from, below_to;    // operator_row
};
inline RowSpans row_spans(const InterfaceRows& interface, int from, int last) {
  const int begin = interface.count > 0 ? interface.first : last + 1;
  const int end = begin + interface.count;  // one past the interface rows
  return {from,
          begin - 1 < last ? begin - 1 : last,
          from > begin ? from : begin,
          end - 1 < last ? end - 1 : last,
          from > end ? from : end,
          last};
}

// Calls row_step(k, row) with row k of k_ref^2 X for k = from..last in
// order, span by span.
template <class RowStep>
inline void for_each_row(const Operators& ops, const ElementConstants& c,
                         const InterfaceRows& interface, int from, int last, RowStep&& row_step) {
  const RowSpans spans = row_spans(interface, from, last);
  for (int k = spans.above_from; k <= spans.above_to; ++k) row_step(k, operator_row(ops, c, k));
  for (int k = spans.across_from; k <= spans.across_to; ++k)
    row_step(k, interface.row[k - interface.first]);
  for (int k = spans.below_from; k <= spans.below_to; ++k) row_step(k, operator_row(ops, c, k));
}

#if defined(__x86_64__) && defined(__GNUC__)
// build_operators for one term on a machine with AVX2, rows first_row and
// below (one_term_build.cpp).
void build_one_term_avx2(const Grid& grid, int first_row, int bottom_index, const Medium& medium,
                         const PadeTerms& pade, Operators& ops);
// build_operators for two or more terms on a machine with AVX2, rows first_row
// and below, keeping the assembled rows with `keep_rows` (vector_build.cpp).
void build_operators_avx2(const Grid& grid, int np, int first_row, int bottom_index,
                          const Medium& medium, const PadeTerms& pade, bool keep_rows,
                          Operators& ops);
// The store of assembled rows that build_operators_avx2 keeps for n_depth
// points, in doubles (vector_build.cpp).
std::size_t kept_rows_size(int n_depth);
// A move of the exact seafloor within its cell, from the rows the last
// build_operators_avx2 of these terms kept (vector_build.cpp).
void rebuild_within_cell_avx2(const Grid& grid, int np, int bottom_index, const Medium& medium,
                              const PadeTerms& pade, Operators& ops);
#endif

}  // namespace pemarch::operator_parts
