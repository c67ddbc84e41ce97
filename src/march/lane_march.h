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
//
// This header holds that march as a class template over the fields'
// precision, the lanes, the arithmetic (fused or portable) and the register
// width.  Internal to src/march: march_lanes.cpp, its only includer,
// instantiates it for each lane code under that code's target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "march/lane_arithmetic.h"
#include "march/march.h"
#include "state/grid_rules.h"

namespace pemarch::lanes {

// Internal linkage, as if written in its one includer: march_lanes.cpp's
// kernels then compile to the very instructions they had in one file (GCC
// lays out the loops of templates with external linkage differently).
namespace {

// What a call does: the march (the rebuild folded into the step, march_lanes),
// the rebuild alone (build_lane_operators) or the step alone (march_lane_step).
enum class Pass { march, rebuild, step };

// The operands of one call, by pass.
struct LaneJob {
  const FrozenOperator* frozen = nullptr;
  int np = 0;
  const LaneCoefficients* coefficients = nullptr;  // Pass::march, Pass::rebuild
  const LaneMask* moves = nullptr;                 // Pass::march
  const LaneOperators* operators_in = nullptr;     // Pass::step
  LaneOperators* operators_out = nullptr;          // Pass::rebuild
  LaneFields* fields = nullptr;
};

// The march of `lane_count` lanes of fields stored in FieldReal, in march_step's
// fused or portable arithmetic, on registers of `register_bytes` bytes.  The
// rebuild works in double precision on the lanes in parts of one register each.
template <class FieldReal, int lane_count, bool fused_arithmetic, int register_bytes>
struct LaneMarch {
  using FieldLanes = Lanes<FieldReal, lane_count>;  // the fields' precision
  using ComplexLanes = Pair<FieldLanes>;
  using Mask =
      Lanes<std::conditional_t<sizeof(FieldReal) == 4, std::int32_t, std::int64_t>, lane_count>;
  static constexpr int lanes_per_part =
      lane_count * 8 < register_bytes ? lane_count : register_bytes / 8;
  static constexpr int parts = lane_count / lanes_per_part;
  using RebuildPart = RebuildLanes<FieldReal, lanes_per_part, register_bytes, fused_arithmetic>;
  using WideComplex = typename RebuildPart::WideComplex;

  // One row of both normalised matrices of a term, every lane.
  struct Row {
    ComplexLanes rhs_lower, rhs_diag, rhs_upper, lhs_lower, lhs_upper;
  };

  // The coefficients and the pivot recurrence of one term, part by part.
  struct Term {
    WideComplex num[parts], den[parts], upper[parts];
  };

  [[gnu::always_inline]] static inline void set_row_part(
      ComplexLanes& z, int h, const typename RebuildPart::StoredComplex& p) {
    set_part(z.re, h, p.re);
    set_part(z.im, h, p.im);
  }

  [[gnu::always_inline]] static inline Row rebuild(const double* r, double m_off, double m_diag,
                                                   Term& term) {
    Row row;
    for (int h = 0; h < parts; ++h) {
      const typename RebuildPart::Row p =
          RebuildPart::rebuild(r, m_off, m_diag, term.num[h], term.den[h], term.upper[h]);
      set_row_part(row.rhs_lower, h, p.rhs_lower);
      set_row_part(row.rhs_diag, h, p.rhs_diag);
      set_row_part(row.rhs_upper, h, p.rhs_upper);
      set_row_part(row.lhs_lower, h, p.lhs_lower);
      set_row_part(row.lhs_upper, h, p.lhs_upper);
    }
    return row;
  }

  using Step = StepLanes<FieldLanes, fused_arithmetic>;
  [[gnu::always_inline]] static inline ComplexLanes product(const Row& row, const ComplexLanes& u0,
                                                            const ComplexLanes& u1,
                                                            const ComplexLanes& u2,
                                                            FieldLanes eps) {
    return Step::product(row.rhs_lower, row.rhs_diag, row.rhs_upper, u0, u1, u2, eps);
  }
  [[gnu::always_inline]] static inline void substitute(const ComplexLanes& c, const ComplexLanes& a,
                                                       ComplexLanes& x, FieldLanes eps) {
    Step::substitute(c, a, x, eps);
  }

  [[gnu::always_inline]] static inline ComplexLanes load_pair(const FieldReal* p) {
    return {load<FieldLanes>(p), load<FieldLanes>(p + lane_count)};
  }
  [[gnu::always_inline]] static inline void store_pair(FieldReal* p, const ComplexLanes& z) {
    store(p, z.re);
    store(p + lane_count, z.im);
  }
  // Entry of grid point i in an array of the batch.
  template <class T>
  [[gnu::always_inline]] static inline T* point(T* a, int i) {
    return a + std::ptrdiff_t(i - 1) * 2 * lane_count;
  }
  // Term l's coefficients of part h, widened.
  [[gnu::always_inline]] static inline WideComplex coefficient(const Real* re, const Real* im,
                                                               int l, int h) {
    const std::ptrdiff_t at =
        std::ptrdiff_t(l - 1) * max_lanes + std::ptrdiff_t(h) * lanes_per_part;
    using PartLanes = typename RebuildPart::Stored;
    return {RebuildPart::wide(load<PartLanes>(re + at)),
            RebuildPart::wide(load<PartLanes>(im + at))};
  }

  // Row k of term l in the term-major matrices of a LaneOperators.
  template <class T>
  [[gnu::always_inline]] static inline T* matrix_at(T* a, int n_depth, int k, int l) {
    const std::ptrdiff_t term_stride = std::ptrdiff_t(n_depth + 2) * 2 * lane_count;
    return a + std::ptrdiff_t(l - 1) * term_stride + std::ptrdiff_t(k - 1) * 2 * lane_count;
  }

  // Row k of term l: rebuilt (updating the term's pivot recurrence), or, for
  // the step alone, as a LaneOperators holds it.
  template <Pass pass>
  [[gnu::always_inline]] static inline Row row_at(const LaneJob& job, Term& term, int k, int l) {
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
  [[gnu::always_inline]] static inline void start_term(const LaneJob& job, int l, Term& term) {
    const LaneCoefficients& co = *job.coefficients;
    const Complex first = job.frozen->first_upper[std::size_t(l - 1)];
    using PartWide = typename RebuildPart::Wide;
    for (int h = 0; h < parts; ++h) {
      term.num[h] = coefficient(co.num_re.data(), co.num_im.data(), l, h);
      term.den[h] = coefficient(co.den_re.data(), co.den_im.data(), l, h);
      term.upper[h] = {splat<PartWide>(double(first.real())),
                       splat<PartWide>(double(first.imag()))};
    }
  }

  [[gnu::always_inline]] static inline Mask mask_of(const LaneJob& job) {
    Mask mask{};
    for (int j = 0; j < lane_count; ++j) mask[j] = (*job.moves)[std::size_t(j)] ? -1 : 0;
    return mask;
  }

  // The pass on every lane, one field to a lane; `masked`: a lane whose field
  // stands keeps its values.
  template <Pass pass, bool masked>
  [[gnu::always_inline]] static inline void run(const LaneJob& job) {
    const FrozenOperator& frozen = *job.frozen;
    LaneFields& fields = *job.fields;
    const int n = frozen.n_depth;
    if (n < 1) return;
    FieldReal* __restrict const u = fields.field.data();
    FieldReal* __restrict const y = fields.forward.data();
    FieldReal* __restrict const up = fields.upper.data();
    const FieldLanes eps = splat<FieldLanes>(FieldReal(march_guard));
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
        ComplexLanes u0 = load_pair(point(u, 1)), u1 = load_pair(point(u, 2)),
                     u2 = load_pair(point(u, 3));
        Row row = row_at<pass>(job, term, 2, l);
        ComplexLanes x = product(row, u0, u1, u2, eps);
        store_pair(point(y, 2), x);
        // The back sweep's super-diagonal: kept here when rebuilt, read from
        // the matrices when given.
        if constexpr (pass == Pass::march) store_pair(point(up, 2), row.lhs_upper);
        for (int k = 3; k <= n + 1; ++k) {
          u0 = u1;
          u1 = u2;
          u2 = load_pair(point(u, k + 1));
          row = row_at<pass>(job, term, k, l);
          substitute(product(row, u0, u1, u2, eps), row.lhs_lower, x, eps);
          store_pair(point(y, k), x);
          if constexpr (pass == Pass::march) store_pair(point(up, k), row.lhs_upper);
        }
        // Back sweep: u(k) = y(k) - upper(k) u(k+1), from the fixed deepest point up.
        x = load_pair(point(u, n + 2));
        const FieldReal* upper_of_term = up;
        if constexpr (pass == Pass::step) {
          upper_of_term = matrix_at(job.operators_in->lhs_upper.data(), n, 1, l);
        }
        for (int k = n + 1; k >= 2; --k) {
          substitute(load_pair(point(y, k)), load_pair(point(upper_of_term, k)), x, eps);
          if constexpr (masked) {
            const ComplexLanes old = load_pair(point(u, k));
            store_pair(point(u, k), ComplexLanes{mask ? x.re : old.re, mask ? x.im : old.im});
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
  [[gnu::always_inline]] static inline void run_shared(const LaneJob& job) {
    const FrozenOperator& frozen = *job.frozen;
    LaneFields& fields = *job.fields;
    const int n = frozen.n_depth;
    if (n < 1) return;
    const int depths = fields.depths;
    // Depth d of grid point i at a + ((i - 1) * depths + d) * 2 lane_count.
    const std::ptrdiff_t point_stride = std::ptrdiff_t(depths) * 2 * lane_count;
    FieldReal* __restrict const u = fields.field.data();
    FieldReal* __restrict const y = fields.forward.data();
    FieldReal* __restrict const up = fields.upper.data();
    const FieldLanes eps = splat<FieldLanes>(FieldReal(march_guard));
    Mask mask{};
    if constexpr (masked) mask = mask_of(job);

    for (int l = 1; l <= job.np; ++l) {
      Term term{};
      start_term(job, l, term);
      // Forward sweeps: y(k) = E u (k) - lower(k) y(k-1); row 2 has no predecessor.
      Row row = row_at<Pass::march>(job, term, 2, l);
      store_pair(point(up, 2), row.lhs_upper);
      {
        const FieldReal* u_above = u;  // point 1, depth 0
        FieldReal* y_here = y + point_stride;
        for (int d = 0; d < depths; ++d) {
          const FieldReal* at = u_above + d * 2 * lane_count;
          store_pair(y_here + d * 2 * lane_count,
                     product(row, load_pair(at), load_pair(at + point_stride),
                             load_pair(at + 2 * point_stride), eps));
        }
      }
      for (int k = 3; k <= n + 1; ++k) {
        row = row_at<Pass::march>(job, term, k, l);
        store_pair(point(up, k), row.lhs_upper);
        const FieldReal* u_above = u + (k - 2) * point_stride;
        FieldReal* y_here = y + (k - 1) * point_stride;
        for (int d = 0; d < depths; ++d) {
          const FieldReal* at = u_above + d * 2 * lane_count;
          FieldReal* out = y_here + d * 2 * lane_count;
          ComplexLanes x = load_pair(out - point_stride);
          substitute(product(row, load_pair(at), load_pair(at + point_stride),
                             load_pair(at + 2 * point_stride), eps),
                     row.lhs_lower, x, eps);
          store_pair(out, x);
        }
      }
      // Back sweeps: u(k) = y(k) - upper(k) u(k+1), from the fixed deepest point up.
      for (int k = n + 1; k >= 2; --k) {
        const ComplexLanes a = load_pair(point(up, k));
        FieldReal* u_here = u + (k - 1) * point_stride;
        const FieldReal* y_here = y + (k - 1) * point_stride;
        for (int d = 0; d < depths; ++d) {
          FieldReal* at = u_here + d * 2 * lane_count;
          ComplexLanes x = load_pair(at + point_stride);
          substitute(load_pair(y_here + d * 2 * lane_count), a, x, eps);
          if constexpr (masked) {
            // A standing lane's u(k + 1) is its old value: the arithmetic is
            // a real field's, and its result is not kept.
            const ComplexLanes old = load_pair(at);
            store_pair(at, ComplexLanes{mask ? x.re : old.re, mask ? x.im : old.im});
          } else {
            store_pair(at, x);
          }
        }
      }
    }
  }
};

}  // namespace

}  // namespace pemarch::lanes
