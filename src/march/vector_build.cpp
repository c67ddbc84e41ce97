// The operator rebuild for four rational terms side by side in the lanes of
// AVX registers, double precision: every lane does the IEEE operations of
// build_operators_portable in the same order, so the stored values are the
// same bits.  Under the exact seafloor the main march's rebuilds keep the
// assembled rows, so that a move of the seafloor within its cell assembles
// only the rows it changes and eliminates the rest again.
#include <cstddef>
#include <type_traits>

#include "march/march.h"
#include "march/operator_parts.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace pemarch::operator_parts {

namespace {

// Four terms side by side in the lanes of AVX registers, double precision.
// Every lane does the IEEE operations of build_operators_portable in the same
// order (no fused multiply-add), so the stored values are the same bits, in
// a single- and in a double-precision state.
struct Lanes {
  __m256d re, im;
};

// Rounded to the stored precision and widened again (nothing to round in a
// double-precision state).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d stored(__m256d x) {
  if constexpr (std::is_same_v<Real, float>) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
  } else {
    return x;
  }
}

// m + c x z for a scalar z, rounded as stored.
[[gnu::target("avx2"), gnu::always_inline]] inline Lanes mass_plus(__m256d m, const Lanes& c,
                                                                   __m256d z_re, __m256d z_im) {
  const __m256d re = _mm256_sub_pd(_mm256_mul_pd(c.re, z_re), _mm256_mul_pd(c.im, z_im));
  const __m256d im = _mm256_add_pd(_mm256_mul_pd(c.re, z_im), _mm256_mul_pd(c.im, z_re));
  return {stored(_mm256_add_pd(m, re)), stored(im)};
}

// a x b, the textbook product, unrounded.
[[gnu::target("avx2"), gnu::always_inline]] inline Lanes mul(const Lanes& a, const Lanes& b) {
  return {_mm256_sub_pd(_mm256_mul_pd(a.re, b.re), _mm256_mul_pd(a.im, b.im)),
          _mm256_add_pd(_mm256_mul_pd(a.re, b.im), _mm256_mul_pd(a.im, b.re))};
}

// Stores lanes 0..count-1 of z, rounded, at entry (k, first + j) of a matrix:
// `at` points to entry (k, first), and the terms' columns are `stride` apart.
[[gnu::target("avx2"), gnu::always_inline]] inline void store(Complex* at, std::ptrdiff_t stride,
                                                              int count, const Lanes& z) {
  if constexpr (std::is_same_v<Real, float>) {
    const __m128 re = _mm256_cvtpd_ps(z.re), im = _mm256_cvtpd_ps(z.im);
    const __m128 lo = _mm_unpacklo_ps(re, im), hi = _mm_unpackhi_ps(re, im);
    // Each entry is one complex of two floats, 8 bytes.
    _mm_storel_pi(reinterpret_cast<__m64*>(at), lo);
    if (count > 1) _mm_storeh_pi(reinterpret_cast<__m64*>(at + stride), lo);
    if (count > 2) _mm_storel_pi(reinterpret_cast<__m64*>(at + 2 * stride), hi);
    if (count > 3) _mm_storeh_pi(reinterpret_cast<__m64*>(at + 3 * stride), hi);
  } else {
    // Each entry is one complex of two doubles, 16 bytes: lanes 0 and 2 of
    // (re, im) interleaved in `even`, lanes 1 and 3 in `odd`.
    const __m256d even = _mm256_unpacklo_pd(z.re, z.im), odd = _mm256_unpackhi_pd(z.re, z.im);
    double* const entry = reinterpret_cast<double*>(at);
    const std::ptrdiff_t next = 2 * stride;  // doubles from one term's column to the next
    _mm_storeu_pd(entry, _mm256_castpd256_pd128(even));
    if (count > 1) _mm_storeu_pd(entry + next, _mm256_castpd256_pd128(odd));
    if (count > 2) _mm_storeu_pd(entry + 2 * next, _mm256_extractf128_pd(even, 1));
    if (count > 3) _mm_storeu_pd(entry + 3 * next, _mm256_extractf128_pd(odd, 1));
  }
}

// A group of up to four terms: lane j is term first + j when that is at most
// np, otherwise a copy of term first that is computed and never stored, so
// that no lane does arithmetic a real term would not.
struct TermGroup {
  int count = 0;
  Lanes num, den;
  Lanes upper;  // normalised super-diagonal of the previous row, as stored
  // Entry (1, first) of each matrix: lhs lower, diag, upper, rhs lower, diag, upper.
  Complex* column[6];
};

// The six assembled values of a row of one group (lhs lower, diag, upper,
// rhs lower, diag, upper), each rounded as stored, made where the
// elimination asks for them: from the row of k_ref^2 X, or as kept.
struct FromRow {
  const TermGroup& group;
  __m256d m_off, m_diag, l_re, l_im, d_re, d_im, u_re, u_im;
  [[gnu::target("avx2"), gnu::always_inline]] FromRow(const TermGroup& g, const OperatorRow& row,
                                                      __m256d off, __m256d diag)
      : group(g),
        m_off(off),
        m_diag(diag),
        l_re(_mm256_set1_pd(row.lower.real())),
        l_im(_mm256_set1_pd(row.lower.imag())),
        d_re(_mm256_set1_pd(row.diag.real())),
        d_im(_mm256_set1_pd(row.diag.imag())),
        u_re(_mm256_set1_pd(row.upper.real())),
        u_im(_mm256_set1_pd(row.upper.imag())) {}
  [[gnu::target("avx2"), gnu::always_inline]] Lanes operator()(int m) const {
    const Lanes& c = m < 3 ? group.den : group.num;
    if (m % 3 == 0) return mass_plus(m_off, c, l_re, l_im);
    if (m % 3 == 1) return mass_plus(m_diag, c, d_re, d_im);
    return mass_plus(m_off, c, u_re, u_im);
  }
};

struct Assembled {
  Lanes value[6];
  [[gnu::target("avx2"), gnu::always_inline]] Lanes operator()(int m) const { return value[m]; }
};

// Row k of one group eliminated against the row above and stored; the
// unscaled diagonal too unless it stands there already.
template <bool store_diagonal, class Values>
[[gnu::target("avx2"), gnu::always_inline]] inline void eliminate(int k, const Values& value,
                                                                  TermGroup& group,
                                                                  std::ptrdiff_t stride) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const Lanes lhs_lower = value(0);
  const Lanes lhs_diag = value(1);
  const Lanes lhs_upper = value(2);

  const Lanes prod = mul(lhs_lower, group.upper);
  const __m256d w_re = _mm256_sub_pd(lhs_diag.re, prod.re);
  const __m256d w_im = _mm256_sub_pd(lhs_diag.im, prod.im);
  const __m256d w_norm = _mm256_add_pd(_mm256_mul_pd(w_re, w_re), _mm256_mul_pd(w_im, w_im));
  const Lanes r = {_mm256_div_pd(w_re, w_norm), _mm256_div_pd(_mm256_xor_pd(w_im, sign), w_norm)};

  const Lanes upper = mul(lhs_upper, r);
  group.upper = {stored(upper.re), stored(upper.im)};
  const int count = group.count;
  Complex* const* at = group.column;
  store(at[0] + (k - 1), stride, count, mul(lhs_lower, r));
  if constexpr (store_diagonal) store(at[1] + (k - 1), stride, count, lhs_diag);
  store(at[2] + (k - 1), stride, count, upper);
  store(at[3] + (k - 1), stride, count, mul(value(3), r));
  store(at[4] + (k - 1), stride, count, mul(value(4), r));
  store(at[5] + (k - 1), stride, count, mul(value(5), r));
}

// The assembled rows a rebuild keeps for the next move of the seafloor
// within its cell: row k of group g at kept_at(k, g), six values of four
// lanes, each real then imaginary part.
constexpr int max_groups = (mp + 3) / 4;
constexpr std::size_t kept_values = 6 * 2 * 4;
inline std::size_t kept_at(int k, int g) {
  return (std::size_t(k - 1) * max_groups + std::size_t(g)) * kept_values;
}

[[gnu::target("avx2"), gnu::always_inline]] inline void keep(const Assembled& a, double* at) {
  for (int m = 0; m < 6; ++m) {
    _mm256_storeu_pd(at + 8 * m, a.value[m].re);
    _mm256_storeu_pd(at + 8 * m + 4, a.value[m].im);
  }
}

[[gnu::target("avx2"), gnu::always_inline]] inline Assembled kept(const double* at) {
  Assembled a;
  for (int m = 0; m < 6; ++m)
    a.value[m] = {_mm256_loadu_pd(at + 8 * m), _mm256_loadu_pd(at + 8 * m + 4)};
  return a;
}

// One row of every group: assembled, eliminated against the row above and
// stored; with `keeping`, the assembled values are kept too.
template <bool keeping>
[[gnu::target("avx2"), gnu::always_inline]] inline void build_row(int k, const OperatorRow& row,
                                                                  TermGroup* groups, int n_groups,
                                                                  __m256d m_off, __m256d m_diag,
                                                                  std::ptrdiff_t stride,
                                                                  double* kept_rows) {
  for (int g = 0; g < n_groups; ++g) {
    const FromRow from_row(groups[g], row, m_off, m_diag);
    if constexpr (keeping) {
      const Assembled a = {
          {from_row(0), from_row(1), from_row(2), from_row(3), from_row(4), from_row(5)}};
      keep(a, kept_rows + kept_at(k, g));
      eliminate<true>(k, a, groups[g], stride);
    } else {
      eliminate<true>(k, from_row, groups[g], stride);
    }
  }
}

// The terms in groups of four lanes, each with the normalised super-diagonal
// of row first_row - 1 as it stands (row 1's is 0, set by setup).
[[gnu::target("avx2")]] int load_groups(int np, int first_row, const PadeTerms& pade,
                                        Operators& ops, TermGroup* groups) {
  const int n_terms = np < mp ? np : mp;
  const int n_groups = n_terms > 0 ? (n_terms + 3) / 4 : 0;
  for (int g = 0; g < n_groups; ++g) {
    double lanes[6][4];
    const int first = 4 * g + 1;
    groups[g].count = n_terms - 4 * g < 4 ? n_terms - 4 * g : 4;
    TermMatrix<Complex>* matrices[6] = {&ops.lhs_lower, &ops.lhs_diag, &ops.lhs_upper,
                                        &ops.rhs_lower, &ops.rhs_diag, &ops.rhs_upper};
    for (int m = 0; m < 6; ++m) groups[g].column[m] = matrices[m]->column(first);
    for (int j = 0; j < 4; ++j) {
      const int l = j < groups[g].count ? first + j : first;
      lanes[0][j] = pade.pade_num(l).real();
      lanes[1][j] = pade.pade_num(l).imag();
      lanes[2][j] = pade.pade_den(l).real();
      lanes[3][j] = pade.pade_den(l).imag();
      lanes[4][j] = ops.lhs_upper(first_row - 1, l).real();
      lanes[5][j] = ops.lhs_upper(first_row - 1, l).imag();
    }
    groups[g].num = {_mm256_loadu_pd(lanes[0]), _mm256_loadu_pd(lanes[1])};
    groups[g].den = {_mm256_loadu_pd(lanes[2]), _mm256_loadu_pd(lanes[3])};
    groups[g].upper = {_mm256_loadu_pd(lanes[4]), _mm256_loadu_pd(lanes[5])};
  }
  return n_groups;
}

// Rows of the three spans.
template <bool keeping>
[[gnu::target("avx2")]] void build_spans(const RowSpans& spans, const InterfaceRows& interface,
                                         const ElementConstants& c, TermGroup* groups, int n_groups,
                                         Operators& ops) {
  const __m256d m_off = _mm256_set1_pd(c.m_off), m_diag = _mm256_set1_pd(c.m_diag);
  const std::ptrdiff_t stride = ops.lhs_lower.rows();
  double* const kept_rows = ops.kept_rows.data();
  for (int k = spans.above_from; k <= spans.above_to; ++k)
    build_row<keeping>(k, operator_row(ops, c, k), groups, n_groups, m_off, m_diag, stride,
                       kept_rows);
  for (int k = spans.across_from; k <= spans.across_to; ++k)
    build_row<keeping>(k, interface.row[k - interface.first], groups, n_groups, m_off, m_diag,
                       stride, kept_rows);
  for (int k = spans.below_from; k <= spans.below_to; ++k)
    build_row<keeping>(k, operator_row(ops, c, k), groups, n_groups, m_off, m_diag, stride,
                       kept_rows);
}

}  // namespace

std::size_t kept_rows_size(int n_depth) { return kept_at(n_depth + 2, 0); }

[[gnu::target("avx2")]] void build_operators_avx2(const Grid& grid, int np, int first_row,
                                                  int bottom_index, const Medium& medium,
                                                  const PadeTerms& pade, bool keep_rows,
                                                  Operators& ops) {
  const ElementConstants c = element_constants(grid);
  rebuild_points(grid, first_row, bottom_index, medium, ops);
  const InterfaceRows interface = interface_rows(grid, bottom_index, medium, ops);
  TermGroup groups[max_groups];
  const int n_groups = load_groups(np, first_row, pade, ops, groups);
  const RowSpans spans = row_spans(interface, first_row, grid.n_depth + 1);
  if (!keep_rows) {
    build_spans<false>(spans, interface, c, groups, n_groups, ops);
    ops.kept_terms = 0;
    return;
  }
  // The rows above first_row stand as the last rebuild of these terms left
  // them, and so do the assembled rows it kept there.
  // Sized by setup (size_kept_rows); a caller that skipped it gets it here.
  const std::size_t size = kept_rows_size(grid.n_depth);
  if (ops.kept_rows.size() < size) ops.kept_rows.resize(size);
  ops.kept_from = ops.kept_terms == np && ops.kept_from < first_row ? ops.kept_from : first_row;
  ops.kept_terms = np;
  build_spans<true>(spans, interface, c, groups, n_groups, ops);
}

// A move of the exact seafloor within its cell: rows n - 1 .. n + 2 (and the
// point coefficients they read) change; below them the assembled rows are
// those kept, and only the elimination runs again.
[[gnu::target("avx2")]] void rebuild_within_cell_avx2(const Grid& grid, int np, int bottom_index,
                                                      const Medium& medium, const PadeTerms& pade,
                                                      Operators& ops) {
  const int n_depth = grid.n_depth;
  const ElementConstants c = element_constants(grid);
  const int first_row = first_row_a_seafloor_move_changes(bottom_index, bottom_index);
  // Rows n - 1 .. n + 2 read points n - 2 .. n + 3; of these the last
  // rebuild's interface_scales changed n or n + 1.
  point_coefficients(n_depth, bottom_index, medium, ops, first_row - 1, bottom_index + 3);
  interface_scales(grid, bottom_index, medium, ops);
  const InterfaceRows interface = interface_rows(grid, bottom_index, medium, ops);
  TermGroup groups[max_groups];
  const int n_groups = load_groups(np, first_row, pade, ops, groups);
  const int changed_to = interface.first + interface.count - 1;
  build_spans<true>(row_spans(interface, first_row, changed_to), interface, c, groups, n_groups,
                    ops);
  const std::ptrdiff_t stride = ops.lhs_lower.rows();
  const double* const kept_rows = ops.kept_rows.data();
  for (int k = changed_to + 1; k <= n_depth + 1; ++k)
    for (int g = 0; g < n_groups; ++g)
      eliminate<false>(k, kept(kept_rows + kept_at(k, g)), groups[g], stride);
}

}  // namespace pemarch::operator_parts
#endif
