// The lane kernels of the array phase: the march of lane_march.h instantiated
// for each lane code (fused and portable AVX2, the same in the AVX-512
// encoding, and the portable baseline) under that code's target, the choice
// among them by the batch's code and width, and the entry points march_lanes,
// build_lane_operators and march_lane_step.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "march/lane_arithmetic.h"
#include "march/lane_march.h"
#include "march/march.h"

namespace pemarch {

namespace {

using namespace lanes;

// Register widths of the kernels, and their arithmetic.
constexpr int ymm_bytes = 32;  // AVX2, and the AVX-512 encoding of the same registers
constexpr int xmm_bytes = 16;  // the baseline
constexpr bool fused_form = true, portable_form = false;

// The pass on a batch, with no mask when every lane's field moves.
template <class FieldReal, int lane_count, bool fused_arithmetic, int register_bytes, Pass pass>
[[gnu::always_inline]] inline void run_pass(const LaneJob& job) {
  bool all_move = true;
  if constexpr (pass == Pass::march) {
    for (int j = 0; j < lane_count; ++j) all_move = all_move && (*job.moves)[std::size_t(j)];
  }
  using March = LaneMarch<FieldReal, lane_count, fused_arithmetic, register_bytes>;
  if constexpr (pass == Pass::march) {
    if (job.fields->depths > 1) {
      if (all_move) return March::template run_shared<false>(job);
      return March::template run_shared<true>(job);
    }
  }
  if (all_move) return March::template run<pass, false>(job);
  March::template run<pass, true>(job);
}

#ifdef PEMARCH_X86_LANES
template <int lane_count, Pass pass>
[[gnu::target("avx2,fma")]] void run_fused(const LaneJob& job) {
  run_pass<Real, lane_count, fused_form, ymm_bytes, pass>(job);
}

template <int lane_count, Pass pass>
[[gnu::target("avx2")]] void run_avx2(const LaneJob& job) {
  run_pass<Real, lane_count, portable_form, ymm_bytes, pass>(job);
}

// The same lanes in the AVX-512 encoding: 32 registers, the same operations.
template <int lane_count, Pass pass>
[[gnu::target("avx512f,avx512vl,avx2,fma")]] void run_fused_avx512(const LaneJob& job) {
  run_pass<Real, lane_count, fused_form, ymm_bytes, pass>(job);
}

template <int lane_count, Pass pass>
[[gnu::target("avx512f,avx512vl,avx2")]] void run_avx512(const LaneJob& job) {
  run_pass<Real, lane_count, portable_form, ymm_bytes, pass>(job);
}
#endif

template <int lane_count, Pass pass>
void run_baseline(const LaneJob& job) {
  run_pass<Real, lane_count, portable_form, xmm_bytes, pass>(job);
}

// A width the code has no lanes for is a fault of the caller.
[[noreturn]] void bad_width(int lanes) {
  std::fprintf(stderr, "pemarch: no batch of %d lanes\n", lanes);
  std::abort();
}

template <Pass pass>
void dispatch(const LaneJob& job) {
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
  LaneJob job;
  job.frozen = &frozen;
  job.np = np;
  job.coefficients = &coefficients;
  job.moves = &moves;
  job.fields = &fields;
  dispatch<Pass::march>(job);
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
  LaneJob job;
  job.frozen = &frozen;
  job.np = np;
  job.coefficients = &coefficients;
  job.operators_out = &ops;
  job.fields = const_cast<LaneFields*>(&fields);  // read only: the code and width
  dispatch<Pass::rebuild>(job);
}

void march_lane_step(const FrozenOperator& frozen, const LaneOperators& ops, LaneFields& fields) {
  LaneJob job;
  job.frozen = &frozen;
  job.np = ops.np;
  job.operators_in = &ops;
  job.fields = &fields;
  dispatch<Pass::step>(job);
}

}  // namespace pemarch
