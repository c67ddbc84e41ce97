// The tridiagonal matrices of the rational terms and the point coefficients
// they are assembled from.
//
// The depth operator X acts on the scaled field u (pressure = dens_fac3 x u):
//   k_ref^2 X u = dens_fac1 d/dz(dens_fac2 d/dz(dens_fac3 u)) + (k^2 - k_ref^2) u.
// It is discretised with piecewise-linear elements on the uniform grid: mass
// weights 1/6, 2/3, 1/6, the flux coefficient averaged over each interval and
// the wavenumber term integrated with weights in twelfths.  Term l becomes the
// explicit matrix k_ref^2 (M + pade_num(l) X) and the implicit one
// k_ref^2 (M + pade_den(l) X).  The divisions of the tridiagonal elimination
// are done here, once per rebuild, so that the march step only multiplies.
//
// The rebuild is worth making fast: on machines with AVX2 four terms are
// built side by side in the lanes of vector registers, with the same
// double-precision operations in the same order as the portable form, hence
// the same stored bits (vector_build.cpp); a single term goes by rows instead
// (one_term_build.cpp).  freeze_operator keeps what the array phase's
// rebuilds share, for the lanes of march_lanes.cpp.
#include <cstddef>
#include <type_traits>

#include "march/march.h"
#include "march/operator_parts.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define PEMARCH_VECTOR_BUILD 1
#endif

namespace pemarch {

using namespace operator_parts;

namespace {

// Rows first_row..n_depth+1 of terms 1..np, literally: the elimination goes
// on from the normalised super-diagonal of row first_row - 1 as it stands.
void rebuild_portable(const Grid& grid, int np, int first_row, int bottom_index,
                      const Medium& medium, const PadeTerms& pade, Operators& ops) {
  const ElementConstants c = element_constants(grid);
  rebuild_points(grid, first_row, bottom_index, medium, ops);
  const InterfaceRows interface = interface_rows(grid, bottom_index, medium, ops);
  for_each_row(ops, c, interface, first_row, grid.n_depth + 1, [&](int k, const OperatorRow& row) {
    for (int l = 1; l <= np; ++l) {
      const Complex& num = pade.pade_num(l);
      const Complex& den = pade.pade_den(l);
      const Complex lhs_lower = mass_plus(c.m_off, den, row.lower);
      const Complex lhs_diag = mass_plus(c.m_diag, den, row.diag);
      const Complex lhs_upper = mass_plus(c.m_off, den, row.upper);

      // Forward elimination: pivot of row k against the already normalised
      // super-diagonal of row k-1 (row 1's is 0, so row 2's pivot is its diagonal).
      const Wide prod = mul(wide(lhs_lower), wide(ops.lhs_upper(k - 1, l)));
      const Wide w = {double(lhs_diag.real()) - prod.re, double(lhs_diag.imag()) - prod.im};
      const double w_norm = w.re * w.re + w.im * w.im;
      const Wide r = {w.re / w_norm, -w.im / w_norm};

      ops.lhs_diag(k, l) = lhs_diag;
      ops.lhs_lower(k, l) = scaled(lhs_lower, r);
      ops.lhs_upper(k, l) = scaled(lhs_upper, r);
      ops.rhs_lower(k, l) = scaled(mass_plus(c.m_off, num, row.lower), r);
      ops.rhs_diag(k, l) = scaled(mass_plus(c.m_diag, num, row.diag), r);
      ops.rhs_upper(k, l) = scaled(mass_plus(c.m_off, num, row.upper), r);
    }
  });
}

}  // namespace

void build_operators_portable(const Grid& grid, int np, int bottom_index, const Medium& medium,
                              const PadeTerms& pade, Operators& ops) {
  ops.kept_terms = 0;
  rebuild_portable(grid, np, 2, bottom_index, medium, pade, ops);
}

void rebuild_operators_below_portable(const Grid& grid, int np, int first_row, int bottom_index,
                                      const Medium& medium, const PadeTerms& pade, Operators& ops) {
  ops.kept_terms = 0;
  rebuild_portable(grid, np, first_row, bottom_index, medium, pade, ops);
}

void freeze_operator(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops,
                     FrozenOperator& frozen) {
  const int n_depth = grid.n_depth;
  const ElementConstants c = element_constants(grid);
  point_coefficients(n_depth, bottom_index, medium, ops);
  interface_scales(grid, bottom_index, medium, ops);
  const InterfaceRows interface = interface_rows(grid, bottom_index, medium, ops);
  frozen.n_depth = n_depth;
  frozen.m_off = c.m_off;
  frozen.m_diag = c.m_diag;
  frozen.rows.assign(6 * static_cast<std::size_t>(n_depth + 2 > 1 ? n_depth + 2 : 1), 0.0);
  for_each_row(ops, c, interface, 2, n_depth + 1, [&](int k, const OperatorRow& row) {
    double* r = frozen.rows.data() + 6 * static_cast<std::size_t>(k - 1);
    r[0] = row.lower.real();
    r[1] = row.lower.imag();
    r[2] = row.diag.real();
    r[3] = row.diag.imag();
    r[4] = row.upper.real();
    r[5] = row.upper.imag();
  });
  for (int l = 1; l <= mp; ++l)
    frozen.first_upper[static_cast<std::size_t>(l - 1)] = ops.lhs_upper(1, l);
}

namespace {

// Rows first_row..n_depth+1: the vector forms where the machine has AVX2,
// the portable one elsewhere.
// keep_rows: under the exact seafloor, keep the assembled rows for the moves
// of the seafloor within its cell (the main march's seafloor rebuilds); any
// other build leaves none kept.
void rebuild(const Grid& grid, int np, int first_row, int bottom_index, const Medium& medium,
             const PadeTerms& pade, bool keep_rows, Operators& ops) {
#ifdef PEMARCH_VECTOR_BUILD
  if (__builtin_cpu_supports("avx2")) {
    if (np != 1) {
      build_operators_avx2(grid, np, first_row, bottom_index, medium, pade,
                           keep_rows && grid.scheme.seafloor == SeafloorRule::exact, ops);
      return;
    }
    ops.kept_terms = 0;
    // One term by rows pays where the rows' rounding to single precision is
    // the work; in a double-precision state the portable form is faster
    // (37 against 22 ns per point, bench/pemarch_bench_double).
    if constexpr (std::is_same_v<Real, float>) {
      build_one_term_avx2(grid, first_row, bottom_index, medium, pade, ops);
      return;
    }
  }
#endif
  ops.kept_terms = 0;
  rebuild_portable(grid, np, first_row, bottom_index, medium, pade, ops);
}

}  // namespace

void build_operators(const Grid& grid, int np, int bottom_index, const Medium& medium,
                     const PadeTerms& pade, Operators& ops) {
  rebuild(grid, np, 2, bottom_index, medium, pade, false, ops);
}

void rebuild_operators_below(const Grid& grid, int np, int first_row, int bottom_index,
                             const Medium& medium, const PadeTerms& pade, Operators& ops) {
  rebuild(grid, np, first_row, bottom_index, medium, pade, true, ops);
}

void rebuild_operators_within_cell(const Grid& grid, int np, int bottom_index, const Medium& medium,
                                   const PadeTerms& pade, Operators& ops) {
  const int first_row = first_row_a_seafloor_move_changes(bottom_index, bottom_index);
#ifdef PEMARCH_VECTOR_BUILD
  // The rows below the seafloor's four, kept by a rebuild of these terms.
  const bool rows_kept = ops.kept_terms == np && ops.kept_from <= first_row &&
                         operator_parts::exact_rows_exist(grid, bottom_index);
  if (rows_kept && __builtin_cpu_supports("avx2")) {
    rebuild_within_cell_avx2(grid, np, bottom_index, medium, pade, ops);
    return;
  }
#endif
  rebuild(grid, np, first_row, bottom_index, medium, pade, true, ops);
}

void size_kept_rows(const Grid& grid, Operators& ops) {
#ifdef PEMARCH_VECTOR_BUILD
  if (grid.scheme.seafloor == SeafloorRule::exact && grid.np != 1 && __builtin_cpu_supports("avx2"))
    ops.kept_rows.resize(operator_parts::kept_rows_size(grid.n_depth));
#else
  (void)grid;
  (void)ops;
#endif
}

int first_row_a_seafloor_move_changes(int old_bottom, int bottom_index) {
  const int n = old_bottom < bottom_index ? old_bottom : bottom_index;
  // Points above n are water under both seafloors; row n - 1 is the first
  // that reads point n (the exact seafloor's scale factor, or a bottom point).
  return n - 1 > 2 ? n - 1 : 2;
}

}  // namespace pemarch
