// Several fields marched at once, one per lane of vector registers: the
// headings of the array phase, each with its own step lengths, over one
// frozen medium and seafloor.
//
// Every lane performs the one-field operations in the one-field order: the
// rebuild of build_operators_portable (double-precision products of stored
// single-precision values, each stored value rounded as stored), then the two
// sweeps of march_step in its fused or portable form.  So a lane holds, bit
// for bit, what the one-field path gives its field.
//
// The rebuild is folded into the forward sweep: row k of both matrices of a
// term is made just before the sweep applies it, so that only the normalised
// super-diagonal (for the back sweep) and the forward values are kept, two
// rows of storage per lane instead of the five matrices of every term.  The
// pivot recurrence of the rebuild and the substitution recurrence of the step
// then overlap, and the lanes hide each other's latency.
//
// With the fields of several source depths in every lane (a sweep over
// source depth), the rows of a lane are rebuilt once and applied to the
// field of each depth in turn, row by row: the rebuild, most of the work of
// one field, is shared, and the depths' recurrences overlap.
//
// Lanes are GCC vector types, so one source serves every width; the
// instruction set comes from the target of the function that instantiates it
// (AVX2, or AVX2 in the AVX-512 encoding, whose 32 registers hold the rebuild).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "march/lane_arithmetic.h"
#include "march/march.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

using namespace lanes;

enum class Pass { fused, rebuild, step };  // march_lanes, build_lane_operators, march_lane_step

struct Job {
  const FrozenOperator* frozen = nullptr;
  int np = 0;
  const LaneCoefficients* coefficients = nullptr;  // Pass::fused, Pass::rebuild
  const LaneMask* moves = nullptr;                 // Pass::fused
  const LaneOperators* operators_in = nullptr;     // Pass::step
  LaneOperators* operators_out = nullptr;          // Pass::rebuild
  LaneFields* fields = nullptr;
};

// The march of K lanes of fields of precision R, fused or portable, on
// registers of `bytes` bytes.  The rebuild works in double precision on the
// K lanes in parts of one register each.
template <class R, int K, bool fused, int bytes>
struct LaneMarch {
  using F = Lanes<R, K>;  // the fields' precision
  using C = Pair<F>;
  using Mask = Lanes<std::conditional_t<sizeof(R) == 4, std::int32_t, std::int64_t>, K>;
  static constexpr int part_lanes = K * 8 < bytes ? K : bytes / 8;
  static constexpr int parts = K / part_lanes;
  using Part = RebuildLanes<R, part_lanes, bytes, fused>;
  using W = typename Part::W;

  // One row of both normalised matrices of a term, every lane.
  struct Row {
    C rhs_lower, rhs_diag, rhs_upper, lhs_lower, lhs_upper;
  };

  // The coefficients and the pivot recurrence of one term, part by part.
  struct Term {
    W num[parts], den[parts], upper[parts];
  };

  [[gnu::always_inline]] static inline void set_row_part(C& z, int h, const typename Part::C& p) {
    set_part(z.re, h, p.re);
    set_part(z.im, h, p.im);
  }

  [[gnu::always_inline]] static inline Row rebuild(const double* r, double m_off, double m_diag,
                                                   Term& term) {
    Row row;
    for (int h = 0; h < parts; ++h) {
      const typename Part::Row p =
          Part::rebuild(r, m_off, m_diag, term.num[h], term.den[h], term.upper[h]);
      set_row_part(row.rhs_lower, h, p.rhs_lower);
      set_row_part(row.rhs_diag, h, p.rhs_diag);
      set_row_part(row.rhs_upper, h, p.rhs_upper);
      set_row_part(row.lhs_lower, h, p.lhs_lower);
      set_row_part(row.lhs_upper, h, p.lhs_upper);
    }
    return row;
  }

  using Step = StepLanes<F, fused>;
  [[gnu::always_inline]] static inline C product(const Row& row, const C& u0, const C& u1,
                                                 const C& u2, F eps) {
    return Step::product(row.rhs_lower, row.rhs_diag, row.rhs_upper, u0, u1, u2, eps);
  }
  [[gnu::always_inline]] static inline void substitute(const C& c, const C& a, C& x, F eps) {
    Step::substitute(c, a, x, eps);
  }

  [[gnu::always_inline]] static inline C load_pair(const R* p) {
    return {load<F>(p), load<F>(p + K)};
  }
  [[gnu::always_inline]] static inline void store_pair(R* p, const C& z) {
    store(p, z.re);
    store(p + K, z.im);
  }
  // Entry of grid point i in an array of the batch.
  template <class T>
  [[gnu::always_inline]] static inline T* point(T* a, int i) {
    return a + std::ptrdiff_t(i - 1) * 2 * K;
  }
  // Term l's coefficients of part h, widened.
  [[gnu::always_inline]] static inline W coefficient(const Real* re, const Real* im, int l, int h) {
    const std::ptrdiff_t at = std::ptrdiff_t(l - 1) * max_lanes + std::ptrdiff_t(h) * part_lanes;
    using PF = typename Part::F;
    return {Part::wide(load<PF>(re + at)), Part::wide(load<PF>(im + at))};
  }

  // Row k of term l in the term-major matrices of a LaneOperators.
  template <class T>
  [[gnu::always_inline]] static inline T* matrix_at(T* a, int n_depth, int k, int l) {
    const std::ptrdiff_t term_stride = std::ptrdiff_t(n_depth + 2) * 2 * K;
    return a + std::ptrdiff_t(l - 1) * term_stride + std::ptrdiff_t(k - 1) * 2 * K;
  }

  // Row k of term l: rebuilt (updating the term's pivot recurrence), or, for
  // the step alone, as a LaneOperators holds it.
  template <Pass pass>
  [[gnu::always_inline]] static inline Row row_at(const Job& job, Term& term, int k, int l) {
    const FrozenOperator& frozen = *job.frozen;
    if constexpr (pass == Pass::step) {
      const LaneOperators& ops = *job.operators_in;
      const int n = frozen.n_depth;
      return Row{load_pair(matrix_at(ops.rhs_lower.data(), n, k, l)),
                 load_pair(matrix_at(ops.rhs_diag.data(), n, k, l)),
                 load_pair(matrix_at(ops.rhs_upper.data(), n, k, l)),
                 load_pair(matrix_at(ops.lhs_lower.data(), n, k, l)),
                 load_pair(matrix_at(ops.lhs_upper.data(), n, k, l))};
    } else {
      return rebuild(frozen.rows.data() + 6 * std::ptrdiff_t(k - 1), frozen.m_off, frozen.m_diag,
                     term);
    }
  }

  // Term l's coefficients, and its pivot recurrence started from row 1.
  [[gnu::always_inline]] static inline void start_term(const Job& job, int l, Term& term) {
    const LaneCoefficients& co = *job.coefficients;
    const Complex first = job.frozen->first_upper[std::size_t(l - 1)];
    using PD = typename Part::D;
    for (int h = 0; h < parts; ++h) {
      term.num[h] = coefficient(co.num_re.data(), co.num_im.data(), l, h);
      term.den[h] = coefficient(co.den_re.data(), co.den_im.data(), l, h);
      term.upper[h] = {splat<PD>(double(first.real())), splat<PD>(double(first.imag()))};
    }
  }

  [[gnu::always_inline]] static inline Mask mask_of(const Job& job) {
    Mask mask{};
    for (int j = 0; j < K; ++j) mask[j] = (*job.moves)[std::size_t(j)] ? -1 : 0;
    return mask;
  }

  template <Pass pass, bool masked>
  [[gnu::always_inline]] static inline void run(const Job& job) {
    const FrozenOperator& frozen = *job.frozen;
    LaneFields& fields = *job.fields;
    const int n = frozen.n_depth;
    if (n < 1) return;
    R* __restrict const u = fields.field.data();
    R* __restrict const y = fields.forward.data();
    R* __restrict const up = fields.upper.data();
    const F eps = splat<F>(R(march_guard));
    Mask mask{};
    if constexpr (masked) mask = mask_of(job);

    for (int l = 1; l <= job.np; ++l) {
      Term term{};
      if constexpr (pass != Pass::step) start_term(job, l, term);
      if constexpr (pass == Pass::rebuild) {
        LaneOperators& ops = *job.operators_out;
        for (int k = 2; k <= n + 1; ++k) {
          const Row row = row_at<pass>(job, term, k, l);
          store_pair(matrix_at(ops.rhs_lower.data(), n, k, l), row.rhs_lower);
          store_pair(matrix_at(ops.rhs_diag.data(), n, k, l), row.rhs_diag);
          store_pair(matrix_at(ops.rhs_upper.data(), n, k, l), row.rhs_upper);
          store_pair(matrix_at(ops.lhs_lower.data(), n, k, l), row.lhs_lower);
          store_pair(matrix_at(ops.lhs_upper.data(), n, k, l), row.lhs_upper);
        }
      } else {
        // Forward sweep: y(k) = E u (k) - lower(k) y(k-1), row k of both
        // matrices made as it is reached; row 2 has no predecessor.
        C u0 = load_pair(point(u, 1)), u1 = load_pair(point(u, 2)), u2 = load_pair(point(u, 3));
        Row row = row_at<pass>(job, term, 2, l);
        C x = product(row, u0, u1, u2, eps);
        store_pair(point(y, 2), x);
        // The back sweep's super-diagonal: kept here when rebuilt, read from
        // the matrices when given.
        if constexpr (pass == Pass::fused) store_pair(point(up, 2), row.lhs_upper);
        for (int k = 3; k <= n + 1; ++k) {
          u0 = u1;
          u1 = u2;
          u2 = load_pair(point(u, k + 1));
          row = row_at<pass>(job, term, k, l);
          substitute(product(row, u0, u1, u2, eps), row.lhs_lower, x, eps);
          store_pair(point(y, k), x);
          if constexpr (pass == Pass::fused) store_pair(point(up, k), row.lhs_upper);
        }
        // Back sweep: u(k) = y(k) - upper(k) u(k+1), from the fixed deepest point up.
        x = load_pair(point(u, n + 2));
        const R* upper_of_term = up;
        if constexpr (pass == Pass::step) {
          upper_of_term = matrix_at(job.operators_in->lhs_upper.data(), n, 1, l);
        }
        for (int k = n + 1; k >= 2; --k) {
          substitute(load_pair(point(y, k)), load_pair(point(upper_of_term, k)), x, eps);
          if constexpr (masked) {
            const C old = load_pair(point(u, k));
            store_pair(point(u, k), C{mask ? x.re : old.re, mask ? x.im : old.im});
          } else {
            store_pair(point(u, k), x);
          }
        }
      }
    }
  }
  // march_lanes with the fields of several depths in every lane: row k of
  // both matrices of a term is rebuilt once per lane and applied to every
  // depth's forward sweep, the depths one after the other; then the back
  // sweeps, the depths side by side row by row.  Each depth's field sees the
  // operations of `run` in their order, so the same bits.
  template <bool masked>
  [[gnu::always_inline]] static inline void run_shared(const Job& job) {
    const FrozenOperator& frozen = *job.frozen;
    LaneFields& fields = *job.fields;
    const int n = frozen.n_depth;
    if (n < 1) return;
    const int depths = fields.depths;
    // Depth d of grid point i at a + ((i - 1) * depths + d) * 2K.
    const std::ptrdiff_t point_stride = std::ptrdiff_t(depths) * 2 * K;
    R* __restrict const u = fields.field.data();
    R* __restrict const y = fields.forward.data();
    R* __restrict const up = fields.upper.data();
    const F eps = splat<F>(R(march_guard));
    Mask mask{};
    if constexpr (masked) mask = mask_of(job);

    for (int l = 1; l <= job.np; ++l) {
      Term term{};
      start_term(job, l, term);
      // Forward sweeps: y(k) = E u (k) - lower(k) y(k-1); row 2 has no predecessor.
      Row row = row_at<Pass::fused>(job, term, 2, l);
      store_pair(point(up, 2), row.lhs_upper);
      {
        const R* u_above = u;  // point 1, depth 0
        R* y_here = y + point_stride;
        for (int d = 0; d < depths; ++d) {
          const R* at = u_above + d * 2 * K;
          store_pair(y_here + d * 2 * K, product(row, load_pair(at), load_pair(at + point_stride),
                                                 load_pair(at + 2 * point_stride), eps));
        }
      }
      for (int k = 3; k <= n + 1; ++k) {
        row = row_at<Pass::fused>(job, term, k, l);
        store_pair(point(up, k), row.lhs_upper);
        const R* u_above = u + (k - 2) * point_stride;
        R* y_here = y + (k - 1) * point_stride;
        for (int d = 0; d < depths; ++d) {
          const R* at = u_above + d * 2 * K;
          R* out = y_here + d * 2 * K;
          C x = load_pair(out - point_stride);
          substitute(product(row, load_pair(at), load_pair(at + point_stride),
                             load_pair(at + 2 * point_stride), eps),
                     row.lhs_lower, x, eps);
          store_pair(out, x);
        }
      }
      // Back sweeps: u(k) = y(k) - upper(k) u(k+1), from the fixed deepest point up.
      for (int k = n + 1; k >= 2; --k) {
        const C a = load_pair(point(up, k));
        R* u_here = u + (k - 1) * point_stride;
        const R* y_here = y + (k - 1) * point_stride;
        for (int d = 0; d < depths; ++d) {
          R* at = u_here + d * 2 * K;
          C x = load_pair(at + point_stride);
          substitute(load_pair(y_here + d * 2 * K), a, x, eps);
          if constexpr (masked) {
            // A standing lane's u(k + 1) is its old value: the arithmetic is
            // a real field's, and its result is not kept.
            const C old = load_pair(at);
            store_pair(at, C{mask ? x.re : old.re, mask ? x.im : old.im});
          } else {
            store_pair(at, x);
          }
        }
      }
    }
  }
};

template <class R, int K, bool fused, int bytes, Pass pass>
[[gnu::always_inline]] inline void run_pass(const Job& job) {
  bool all_move = true;
  if constexpr (pass == Pass::fused) {
    for (int j = 0; j < K; ++j) all_move = all_move && (*job.moves)[std::size_t(j)];
  }
  using March = LaneMarch<R, K, fused, bytes>;
  if constexpr (pass == Pass::fused) {
    if (job.fields->depths > 1) {
      if (all_move) return March::template run_shared<false>(job);
      return March::template run_shared<true>(job);
    }
  }
  if (all_move) return March::template run<pass, false>(job);
  March::template run<pass, true>(job);
}

#ifdef PEMARCH_X86_LANES
template <int K, Pass pass>
[[gnu::target("avx2,fma")]] void run_fused(const Job& job) {
  run_pass<Real, K, true, 32, pass>(job);
}

template <int K, Pass pass>
[[gnu::target("avx2")]] void run_avx2(const Job& job) {
  run_pass<Real, K, false, 32, pass>(job);
}

// The same lanes in the AVX-512 encoding: 32 registers, the same operations.
template <int K, Pass pass>
[[gnu::target("avx512f,avx512vl,avx2,fma")]] void run_fused_avx512(const Job& job) {
  run_pass<Real, K, true, 32, pass>(job);
}

template <int K, Pass pass>
[[gnu::target("avx512f,avx512vl,avx2")]] void run_avx512(const Job& job) {
  run_pass<Real, K, false, 32, pass>(job);
}
#endif

template <int K, Pass pass>
void run_baseline(const Job& job) {
  run_pass<Real, K, false, 16, pass>(job);
}

// A width the code has no lanes for is a fault of the caller.
[[noreturn]] void bad_width(int lanes) {
  std::fprintf(stderr, "pemarch: no batch of %d lanes\n", lanes);
  std::abort();
}

template <Pass pass>
void dispatch(const Job& job) {
  const LaneFields& fields = *job.fields;
  const bool full = fields.lanes == full_width, narrow = fields.lanes == narrow_width;
  switch (fields.code) {
#ifdef PEMARCH_X86_LANES
    case LaneCode::fused:
      if (full) return run_fused<full_width, pass>(job);
      if (narrow) return run_fused<narrow_width, pass>(job);
      break;
    case LaneCode::avx2:
      if (full) return run_avx2<full_width, pass>(job);
      if (narrow) return run_avx2<narrow_width, pass>(job);
      break;
    case LaneCode::fused_avx512:
      if (full) return run_fused_avx512<full_width, pass>(job);
      if (narrow) return run_fused_avx512<narrow_width, pass>(job);
      break;
    case LaneCode::avx512:
      if (full) return run_avx512<full_width, pass>(job);
      if (narrow) return run_avx512<narrow_width, pass>(job);
      break;
#else
    case LaneCode::fused:
    case LaneCode::avx2:
    case LaneCode::fused_avx512:
    case LaneCode::avx512:
      break;
#endif
    case LaneCode::baseline:
      if (narrow) return run_baseline<narrow_width, pass>(job);
      break;
  }
  bad_width(fields.lanes);
}

}  // namespace

void march_lanes(const FrozenOperator& frozen, int np, const LaneCoefficients& coefficients,
                 const LaneMask& moves, LaneFields& fields) {
  Job job;
  job.frozen = &frozen;
  job.np = np;
  job.coefficients = &coefficients;
  job.moves = &moves;
  job.fields = &fields;
  dispatch<Pass::fused>(job);
}

void build_lane_operators(const FrozenOperator& frozen, int np,
                          const LaneCoefficients& coefficients, const LaneFields& fields,
                          LaneOperators& ops) {
  const std::size_t size = std::size_t(np > 0 ? np : 0) * std::size_t(frozen.n_depth + 2) * 2 *
                           std::size_t(fields.lanes);
  for (auto* matrix :
       {&ops.rhs_lower, &ops.rhs_diag, &ops.rhs_upper, &ops.lhs_lower, &ops.lhs_upper}) {
    if (matrix->size() != size) matrix->assign(size, Real(0));
  }
  ops.np = np;
  Job job;
  job.frozen = &frozen;
  job.np = np;
  job.coefficients = &coefficients;
  job.operators_out = &ops;
  job.fields = const_cast<LaneFields*>(&fields);  // read only: the code and width
  dispatch<Pass::rebuild>(job);
}

void march_lane_step(const FrozenOperator& frozen, const LaneOperators& ops, LaneFields& fields) {
  Job job;
  job.frozen = &frozen;
  job.np = ops.np;
  job.operators_in = &ops;
  job.fields = &fields;
  dispatch<Pass::step>(job);
}

}  // namespace pemarch
