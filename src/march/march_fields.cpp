// The fields of several source depths marched through one operator, one
// field per lane of vector registers: the main march of a sweep over source
// depth.
//
// The operators depend on the frequency, the grid, the medium and the step,
// not on the source, so every depth's field takes the same step.  The step
// is march_step's two sweeps per term, lane by lane, with each coefficient
// read once for all lanes: every lane performs march_step's operations in
// its order (fused or portable) and holds the bits march_step gives its field
// alone.  A single field's step is bound by the latency of its recurrences;
// here one recurrence carries a whole vector of fields, and groups of two
// vectors run their recurrences side by side, so the step costs about what
// one field's step costs until the arithmetic, not the latency, sets the pace.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "march/lane_arithmetic.h"
#include "march/march.h"
#include "rational/rational.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

using namespace lanes;

// Terms 1..np applied to the vectors c0 .. c0 + side_by_side - 1 of `fields`,
// lane_count lanes each, in the arithmetic of march_step (fused or portable).
template <class FieldReal, int lane_count, bool fused_arithmetic, int side_by_side>
struct FieldsStep {
  using FieldLanes = Lanes<FieldReal, lane_count>;
  using ComplexLanes = Pair<FieldLanes>;
  using Step = StepLanes<FieldLanes, fused_arithmetic>;

  [[gnu::always_inline]] static inline ComplexLanes splat_pair(const Complex& z) {
    return {splat<FieldLanes>(z.real()), splat<FieldLanes>(z.imag())};
  }

  // Vector g of grid point i in an array of the fields, `width` lanes to a
  // part, and its setting.  Inlined, as everything here, so that the code
  // takes the instruction set of the kernel's target.
  [[gnu::always_inline]] static inline ComplexLanes get(const FieldReal* a, std::ptrdiff_t width,
                                                        int i, int g) {
    const FieldReal* p = a + std::ptrdiff_t(i - 1) * 2 * width + g * lane_count;
    return {load<FieldLanes>(p), load<FieldLanes>(p + width)};
  }
  [[gnu::always_inline]] static inline void put(FieldReal* a, std::ptrdiff_t width, int i, int g,
                                                const ComplexLanes& z) {
    FieldReal* p = a + std::ptrdiff_t(i - 1) * 2 * width + g * lane_count;
    store(p, z.re);
    store(p + width, z.im);
  }

  // Row k of the forward sweep for vector g, its recurrence in x.
  [[gnu::always_inline]] static inline void forward_row(
      const FieldReal* u, FieldReal* y, std::ptrdiff_t w, int k, int g, const ComplexLanes& lo,
      const ComplexLanes& di, const ComplexLanes& up, const ComplexLanes& lower, ComplexLanes& x,
      FieldLanes eps) {
    const ComplexLanes b =
        Step::product(lo, di, up, get(u, w, k - 1, g), get(u, w, k, g), get(u, w, k + 1, g), eps);
    Step::substitute(b, lower, x, eps);
    put(y, w, k, g, x);
  }
  // Row k of the back sweep for vector g, its recurrence in x.
  [[gnu::always_inline]] static inline void back_row(FieldReal* u, const FieldReal* y,
                                                     std::ptrdiff_t w, int k, int g,
                                                     const ComplexLanes& upper, ComplexLanes& x,
                                                     FieldLanes eps) {
    Step::substitute(get(y, w, k, g), upper, x, eps);
    put(u, w, k, g, x);
  }

  [[gnu::always_inline]] static inline void run(int n, int np, const Operators& ops,
                                                DepthFields& fields, int c0) {
    static_assert(side_by_side == 1 || side_by_side == 2, "one or two vectors side by side");
    const std::ptrdiff_t w = fields.width;
    FieldReal* __restrict const u = fields.field.data() + std::ptrdiff_t(c0) * lane_count;
    FieldReal* __restrict const y = fields.work.data() + std::ptrdiff_t(c0) * lane_count;
    const FieldLanes eps = splat<FieldLanes>(FieldReal(march_guard));

    for (int l = 1; l <= np; ++l) {
      // Row k of a term at entry k - 1 of its column.
      const Complex* __restrict rl = ops.rhs_lower.column(l) - 1;
      const Complex* __restrict rd = ops.rhs_diag.column(l) - 1;
      const Complex* __restrict ru = ops.rhs_upper.column(l) - 1;
      const Complex* __restrict ll = ops.lhs_lower.column(l) - 1;
      const Complex* __restrict lu = ops.lhs_upper.column(l) - 1;

      // Forward sweep: b = E u row by row, and at once y(k) = b(k) - lower(k)
      // y(k-1), the recurrences (one per vector) carried in registers; row 2
      // has no predecessor.
      ComplexLanes x0, x1;
      {
        const ComplexLanes lo = splat_pair(rl[2]), di = splat_pair(rd[2]), up = splat_pair(ru[2]);
        x0 = Step::product(lo, di, up, get(u, w, 1, 0), get(u, w, 2, 0), get(u, w, 3, 0), eps);
        put(y, w, 2, 0, x0);
        if constexpr (side_by_side == 2) {
          x1 = Step::product(lo, di, up, get(u, w, 1, 1), get(u, w, 2, 1), get(u, w, 3, 1), eps);
          put(y, w, 2, 1, x1);
        }
      }
      for (int k = 3; k <= n + 1; ++k) {
        const ComplexLanes lo = splat_pair(rl[k]), di = splat_pair(rd[k]), up = splat_pair(ru[k]);
        const ComplexLanes lower = splat_pair(ll[k]);
        forward_row(u, y, w, k, 0, lo, di, up, lower, x0, eps);
        if constexpr (side_by_side == 2) forward_row(u, y, w, k, 1, lo, di, up, lower, x1, eps);
      }

      // Back sweep: u(k) = y(k) - upper(k) u(k+1), from the fixed deepest point up.
      x0 = get(u, w, n + 2, 0);
      if constexpr (side_by_side == 2) x1 = get(u, w, n + 2, 1);
      for (int k = n + 1; k >= 2; --k) {
        const ComplexLanes upper = splat_pair(lu[k]);
        back_row(u, y, w, k, 0, upper, x0, eps);
        if constexpr (side_by_side == 2) back_row(u, y, w, k, 1, upper, x1, eps);
      }
    }
  }
};

// Every vector of `fields`, two at a time, the last one alone when their
// number is odd.
template <class FieldReal, int lane_count, bool fused_arithmetic>
[[gnu::always_inline]] inline void step_all(int n, int np, const Operators& ops,
                                            DepthFields& fields) {
  if (n < 1) return;
  const int vectors = fields.width / lane_count;
  int c = 0;
  for (; c + 2 <= vectors; c += 2)
    FieldsStep<FieldReal, lane_count, fused_arithmetic, 2>::run(n, np, ops, fields, c);
  if (c < vectors)
    FieldsStep<FieldReal, lane_count, fused_arithmetic, 1>::run(n, np, ops, fields, c);
}

#ifdef PEMARCH_X86_LANES
[[gnu::target("avx2,fma")]] void step_fused(int n, int np, const Operators& ops,
                                            DepthFields& fields) {
  step_all<Real, full_width, true>(n, np, ops, fields);
}
[[gnu::target("avx2")]] void step_avx2(int n, int np, const Operators& ops, DepthFields& fields) {
  step_all<Real, full_width, false>(n, np, ops, fields);
}
[[gnu::target("avx512f,avx512vl,avx2,fma")]] void step_fused_avx512(int n, int np,
                                                                    const Operators& ops,
                                                                    DepthFields& fields) {
  step_all<Real, full_width, true>(n, np, ops, fields);
}
[[gnu::target("avx512f,avx512vl,avx2")]] void step_avx512(int n, int np, const Operators& ops,
                                                          DepthFields& fields) {
  step_all<Real, full_width, false>(n, np, ops, fields);
}
#endif

void step_baseline(int n, int np, const Operators& ops, DepthFields& fields) {
  step_all<Real, narrow_width, false>(n, np, ops, fields);
}

}  // namespace

void reserve_depth_fields(int n_depth, int count, DepthFields& fields) {
  reserve_depth_fields(n_depth, count, lane_code(), fields);
}

void reserve_depth_fields(int n_depth, int count, LaneCode code, DepthFields& fields) {
  const int vector = lane_width(code);
  fields.code = code;
  fields.count = count > 0 ? count : 0;
  fields.width = (fields.count + vector - 1) / vector * vector;
  fields.n_points = n_depth + 2;
  // Three points at least: a step reads points 1..3 before it looks at n_depth.
  const std::size_t size = std::size_t(n_depth + 2 > 3 ? n_depth + 2 : 3) * 2 * fields.width;
  fields.field.assign(size, Real(0));
  fields.work.assign(size, Real(0));
}

void set_depth_point(DepthFields& fields, int f, int i, Complex value) {
  const std::size_t at = std::size_t(i - 1) * 2 * std::size_t(fields.width);
  const std::size_t w = std::size_t(fields.width);
  fields.field[at + std::size_t(f)] = value.real();
  fields.field[at + w + std::size_t(f)] = value.imag();
  // The lanes past the last field repeat field 0, so that no lane does
  // arithmetic a real field would not.
  if (f == 0) {
    for (std::size_t j = std::size_t(fields.count); j < w; ++j) {
      fields.field[at + j] = value.real();
      fields.field[at + w + j] = value.imag();
    }
  }
}

void copy_depth_field(const DepthFields& fields, int f, Field& field) {
  for (int i = 1; i <= fields.n_points; ++i) field.field(i) = depth_point(fields, f, i);
}

void march_step_fields(int n_depth, int np, const Operators& ops, DepthFields& fields) {
  switch (fields.code) {
#ifdef PEMARCH_X86_LANES
    case LaneCode::fused:
      return step_fused(n_depth, np, ops, fields);
    case LaneCode::avx2:
      return step_avx2(n_depth, np, ops, fields);
    case LaneCode::fused_avx512:
      return step_fused_avx512(n_depth, np, ops, fields);
    case LaneCode::avx512:
      return step_avx512(n_depth, np, ops, fields);
#else
    case LaneCode::fused:
    case LaneCode::avx2:
    case LaneCode::fused_avx512:
    case LaneCode::avx512:
      break;
#endif
    case LaneCode::baseline:
      return step_baseline(n_depth, np, ops, fields);
  }
  std::fprintf(stderr, "pemarch: no depth lanes for this code\n");
  std::abort();
}

void self_starter_fields(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops,
                         PadeTerms& pade, const Real* src_depths, DepthFields& fields) {
  const int n_points = grid.n_depth + 2;
  auto source = std::make_unique<Field>();
  Grid at_depth = grid;
  for (int f = 0; f < fields.count; ++f) {
    for (int i = 1; i <= n_points; ++i) source->field(i) = Complex(0, 0);
    at_depth.src_depth = src_depths[f];
    place_source(at_depth, medium, *source);
    for (int i = 1; i <= n_points; ++i) set_depth_point(fields, f, i, source->field(i));
  }

  // self_starter's steps, every field at once: the term (1 + 0 X) / (1 - X)
  // twice, then the starting operator's own terms for one step dr.
  pade.pade_num(1) = Complex(0, 0);
  pade.pade_den(1) = Complex(-1, 0);
  build_operators(grid, 1, bottom_index, medium, pade, ops);
  march_step_fields(grid.n_depth, 1, ops, fields);
  march_step_fields(grid.n_depth, 1, ops, fields);
  pade_coefficients(grid.np, grid.n_stab, grid.scheme.rotation_deg, RationalKind::self_starter,
                    grid.k_ref, grid.dr, pade);
  build_operators(grid, grid.np, bottom_index, medium, pade, ops);
  march_step_fields(grid.n_depth, grid.np, ops, fields);
}

}  // namespace pemarch
