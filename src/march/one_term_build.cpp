// The operator rebuild of a single rational term (the self-starter's
// smoothing steps, and runs with np = 1) on machines with AVX2.
//
// With one term the only work that runs from row to row is the pivot
// recurrence of the elimination.  Everything else, the rows of k_ref^2 X and
// both assembled matrices, goes into the lanes of vector registers, four rows
// at a time, with the operations of build_operators_portable in their order
// (no fused multiply-add), so the stored values are the same bits.  The
// recurrence then runs alone and folds each row's division into its values.
#include <cstring>
#include <type_traits>

#include "march/operator_parts.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>  // declares the conversion builtins

// The vector helpers pass wide vectors by value, inline only.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pemarch::operator_parts {

namespace {

typedef double Rows4 __attribute__((vector_size(32)));                     // four rows, double
typedef Real Stored4 __attribute__((vector_size(4 * sizeof(Real))));       // four rows, as stored
typedef Real StoredPairs4 __attribute__((vector_size(8 * sizeof(Real))));  // four complex entries

// Widened to double (one conversion of the register; GCC's generic form
// goes by halves).
template <class S>
[[gnu::target("avx2"), gnu::always_inline]] inline Rows4 widen4(S x) {
  if constexpr (std::is_same_v<S, Rows4>) {
    return x;  // a double-precision state: nothing to widen
  } else {
    return __builtin_ia32_cvtps2pd256(x);
  }
}

[[gnu::target("avx2"), gnu::always_inline]] inline Stored4 narrow4(Rows4 x) {
  return __builtin_convertvector(x, Stored4);
}

// Rounded to the stored precision, and widened again.
[[gnu::target("avx2"), gnu::always_inline]] inline Rows4 stored4(Rows4 x) {
  return widen4(narrow4(x));
}

// Entries i..i+3 of a column of reals, widened.
[[gnu::target("avx2"), gnu::always_inline]] inline Rows4 rows_of(const Real* column, int i) {
  Stored4 v;
  std::memcpy(&v, column + (i - 1), sizeof v);
  return widen4(v);
}

// Real and imaginary parts of entries i..i+3 of a complex column, widened.
[[gnu::target("avx2"), gnu::always_inline]] inline void parts_of(const Complex* column, int i,
                                                                 Rows4& re, Rows4& im) {
  StoredPairs4 v;
  std::memcpy(&v, static_cast<const void*>(column + (i - 1)), sizeof v);
  re = widen4(__builtin_shufflevector(v, v, 0, 2, 4, 6));
  im = widen4(__builtin_shufflevector(v, v, 1, 3, 5, 7));
}

// Entries i..i+3 of a complex column from their parts.
[[gnu::target("avx2"), gnu::always_inline]] inline void put(Complex* column, int i, Stored4 re,
                                                            Stored4 im) {
  const StoredPairs4 v = __builtin_shufflevector(re, im, 0, 4, 1, 5, 2, 6, 3, 7);
  std::memcpy(static_cast<void*>(column + (i - 1)), &v, sizeof v);
}

// m + c z for four rows z, c the term's coefficient: mass_plus, stored at rows i..i+3.
[[gnu::target("avx2"), gnu::always_inline]] inline void put_mass_plus(Complex* column, int i,
                                                                      double m, Complex c,
                                                                      Rows4 z_re, Rows4 z_im) {
  const double c_re = c.real(), c_im = c.imag();
  put(column, i, narrow4(m + (c_re * z_re - c_im * z_im)), narrow4(c_re * z_im + c_im * z_re));
}

// Rows k..k+3 of k_ref^2 X (operator_row) and of both assembled matrices.
[[gnu::target("avx2"), gnu::always_inline]] inline void assemble_four_rows(
    const Operators& ops_in, const ElementConstants& c, Complex num, Complex den, int k,
    Complex* const* columns) {
  const Real* d1 = ops_in.dens_fac1.data();
  const Real* d2 = ops_in.dens_fac2.data();
  const Real* d3 = ops_in.dens_fac3.data();
  const Complex* q = ops_in.wavenum_sq.data();
  const double t = c.t;
  const Rows4 s = double(c.a) * rows_of(d1, k);
  const Rows4 d2_up = rows_of(d2, k - 1), d2_here = rows_of(d2, k), d2_down = rows_of(d2, k + 1);
  Rows4 q_up_re, q_up_im, q_re, q_im, q_down_re, q_down_im;
  parts_of(q, k - 1, q_up_re, q_up_im);
  parts_of(q, k, q_re, q_im);
  parts_of(q, k + 1, q_down_re, q_down_im);
  // The rows as stored, and widened for the products with the coefficient.
  const Rows4 lower_re = stored4(s * (d2_up + d2_here) * rows_of(d3, k - 1) + t * (q_up_re + q_re));
  const Rows4 lower_im = stored4(t * (q_up_im + q_im));
  const Rows4 diag_re = stored4(-s * (d2_up + 2.0 * d2_here + d2_down) * rows_of(d3, k) +
                                t * (q_up_re + 6.0 * q_re + q_down_re));
  const Rows4 diag_im = stored4(t * (q_up_im + 6.0 * q_im + q_down_im));
  const Rows4 upper_re =
      stored4(s * (d2_here + d2_down) * rows_of(d3, k + 1) + t * (q_re + q_down_re));
  const Rows4 upper_im = stored4(t * (q_im + q_down_im));
  const double m_off = c.m_off, m_diag = c.m_diag;
  put_mass_plus(columns[0], k, m_off, den, lower_re, lower_im);
  put_mass_plus(columns[1], k, m_diag, den, diag_re, diag_im);
  put_mass_plus(columns[2], k, m_off, den, upper_re, upper_im);
  put_mass_plus(columns[3], k, m_off, num, lower_re, lower_im);
  put_mass_plus(columns[4], k, m_diag, num, diag_re, diag_im);
  put_mass_plus(columns[5], k, m_off, num, upper_re, upper_im);
}

}  // namespace

[[gnu::target("avx2")]] void build_one_term_avx2(const Grid& grid, int first_row, int bottom_index,
                                                 const Medium& medium, const PadeTerms& pade,
                                                 Operators& ops) {
  const int n_depth = grid.n_depth;
  const ElementConstants c = element_constants(grid);
  rebuild_points(grid, first_row, bottom_index, medium, ops);
  const Complex num = pade.pade_num(1), den = pade.pade_den(1);
  // Column 1 of lhs lower, diag, upper, rhs lower, diag, upper.
  Complex* const columns[6] = {ops.lhs_lower.column(1), ops.lhs_diag.column(1),
                               ops.lhs_upper.column(1), ops.rhs_lower.column(1),
                               ops.rhs_diag.column(1),  ops.rhs_upper.column(1)};

  // Both assembled matrices, four rows at a time from first_row, the last
  // rows one by one.
  int k = first_row;
  for (; k + 3 <= n_depth + 1; k += 4) assemble_four_rows(ops, c, num, den, k, columns);
  auto assemble_row = [&](int row_k, const OperatorRow& row) {
    columns[0][row_k - 1] = mass_plus(c.m_off, den, row.lower);
    columns[1][row_k - 1] = mass_plus(c.m_diag, den, row.diag);
    columns[2][row_k - 1] = mass_plus(c.m_off, den, row.upper);
    columns[3][row_k - 1] = mass_plus(c.m_off, num, row.lower);
    columns[4][row_k - 1] = mass_plus(c.m_diag, num, row.diag);
    columns[5][row_k - 1] = mass_plus(c.m_off, num, row.upper);
  };
  for (; k <= n_depth + 1; ++k) assemble_row(k, operator_row(ops, c, k));
  // The rows across an exact seafloor, in place of those just made (those
  // from first_row on: the caller keeps the rows above).
  const InterfaceRows interface = interface_rows(grid, bottom_index, medium, ops);
  const int skipped = first_row - interface.first > 0 ? first_row - interface.first : 0;
  for (int r = skipped; r < interface.count; ++r)
    assemble_row(interface.first + r, interface.row[r]);

  // The elimination: pivot of row k against the normalised super-diagonal
  // of row k-1 (row 1's is 0, set by setup), its reciprocal folded into the row.
  Complex upper = columns[2][first_row - 2];
  for (k = first_row; k <= n_depth + 1; ++k) {
    const Complex lower = columns[0][k - 1], diag = columns[1][k - 1];
    const Wide prod = mul(wide(lower), wide(upper));
    const Wide w = {double(diag.real()) - prod.re, double(diag.imag()) - prod.im};
    const double w_norm = w.re * w.re + w.im * w.im;
    const Wide r = {w.re / w_norm, -w.im / w_norm};
    columns[0][k - 1] = scaled(lower, r);
    upper = scaled(columns[2][k - 1], r);
    columns[2][k - 1] = upper;
    columns[3][k - 1] = scaled(columns[3][k - 1], r);
    columns[4][k - 1] = scaled(columns[4][k - 1], r);
    columns[5][k - 1] = scaled(columns[5][k - 1], r);
  }
}

}  // namespace pemarch::operator_parts

#endif
