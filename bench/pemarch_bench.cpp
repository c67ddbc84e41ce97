// Benchmarks of the march's inner work, the one-field forms beside the
// batched ones of the array phase: the march step against the
// recurrence-bound reference (and the literal three-pass form) and against
// the batched step; the operator rebuild against the batched rebuild; the
// array phase's element step (march_lanes, the rebuild folded into the step)
// on every lane code this machine runs; the fields of several source depths
// marched together (march_step_fields in the main march, march_lanes with
// depths in the array phase) beside the same fields marched one at a time;
// and the rational coefficients of one step.
//
// Times per depth point per rational term (per field, for a batch, whose
// counter `lanes` says how many fields it holds) are reported as the counter
// per_point_term.  Grids: 500, 2000 and 11999 interior points (the last fills
// every point of the arrays).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bench_cases.h"
#include "io/run_end.h"
#include "march/march.h"
#include "rational/rational.h"
#include "recurrence_bound.h"

namespace pemarch::bench {
namespace {

// Grid sizes and term counts of the march benchmarks.
void march_sizes(benchmark::internal::Benchmark* b) {
  for (int n : {500, 2000, 11999})
    for (int np : {1, 4, 6}) b->Args({n, np});
}

// Time per depth point per rational term, from the time per iteration.
void per_point_term(benchmark::State& state, int n_depth, int np) {
  state.counters["per_point_term"] =
      benchmark::Counter(double(n_depth) * np, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

// The march step on the field of the self-starter; the field decays slowly
// over the iterations, and denormals are flushed as in the program.
template <void (*step)(int, int, const Operators&, Field&)>
void bm_step(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  std::unique_ptr<ModelState> s = flat_case(n_depth, np);
  for (auto _ : state) {
    step(n_depth, np, s->operators, s->field);
    benchmark::ClobberMemory();
  }
  per_point_term(state, n_depth, np);
}

void march_step_bm(benchmark::State& state) { bm_step<march_step>(state); }
void recurrence_bound_bm(benchmark::State& state) { bm_step<recurrence_bound>(state); }
void march_step_literal_bm(benchmark::State& state) { bm_step<march_step_reference>(state); }

BENCHMARK(recurrence_bound_bm)->Name("recurrence_bound")->Apply(march_sizes);
BENCHMARK(march_step_bm)->Name("march_step")->Apply(march_sizes);
BENCHMARK(march_step_literal_bm)->Name("march_step_literal")->Apply(march_sizes);

// One rebuild of the operators for a new step (the array phase's work per element).
void build_operators_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  std::unique_ptr<ModelState> s = flat_case(n_depth, np);
  for (auto _ : state) {
    build_operators(s->grid, np, s->track.bottom_index, s->medium, s->pade, s->operators);
    benchmark::ClobberMemory();
  }
  per_point_term(state, n_depth, np);
}
BENCHMARK(build_operators_bm)->Name("build_operators")->Apply(march_sizes);

// The same rebuild in its portable form, the yardstick of the vector forms.
void build_operators_portable_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  std::unique_ptr<ModelState> s = flat_case(n_depth, np);
  for (auto _ : state) {
    build_operators_portable(s->grid, np, s->track.bottom_index, s->medium, s->pade,
                             s->operators);
    benchmark::ClobberMemory();
  }
  per_point_term(state, n_depth, np);
}
BENCHMARK(build_operators_portable_bm)->Name("build_operators_portable")->Apply(march_sizes);

// The main march's rebuilds after a move of the exact seafloor (100 m of
// water over the bottom): from the row above the seafloor down, as after it
// passes a grid point, and within its cell, where the rows below the four
// around the seafloor are those the last seafloor rebuild kept.  Per point of
// the whole grid, to compare with build_operators.
void exact_seafloor(ModelState& s, int np) {
  s.grid.scheme.seafloor = SeafloorRule::exact;
  s.medium.floor_depth = Real((s.track.bottom_index - 0.75) * s.grid.depth_step);
  build_operators(s.grid, np, s.track.bottom_index, s.medium, s.pade, s.operators);
}

void rebuild_below_seafloor_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  std::unique_ptr<ModelState> s = flat_case(n_depth, np);
  exact_seafloor(*s, np);
  const int n = s->track.bottom_index;
  for (auto _ : state) {
    rebuild_operators_below(s->grid, np, first_row_a_seafloor_move_changes(n, n), n, s->medium,
                            s->pade, s->operators);
    benchmark::ClobberMemory();
  }
  per_point_term(state, n_depth, np);
}
BENCHMARK(rebuild_below_seafloor_bm)->Name("rebuild_below_seafloor")->Apply(march_sizes);

void rebuild_within_cell_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  std::unique_ptr<ModelState> s = flat_case(n_depth, np);
  exact_seafloor(*s, np);
  const int n = s->track.bottom_index;
  const Real depths[2] = {s->medium.floor_depth, Real((n - 0.25) * s->grid.depth_step)};
  int turn = 0;
  for (auto _ : state) {
    s->medium.floor_depth = depths[turn ^= 1];
    rebuild_operators_within_cell(s->grid, np, n, s->medium, s->pade, s->operators);
    benchmark::ClobberMemory();
  }
  per_point_term(state, n_depth, np);
}
BENCHMARK(rebuild_within_cell_bm)->Name("rebuild_within_cell")->Apply(march_sizes);

// A batch of full width for `code`: every lane starts from the self-starter
// field (turned a little for each depth), with the coefficients of a step of
// its own length.
struct Batch {
  std::unique_ptr<ModelState> state;
  FrozenOperator frozen;
  LaneFields fields;
  LaneCoefficients coefficients;
  LaneMask moves{};
};

std::unique_ptr<Batch> batch_case(int n_depth, int np, LaneCode code = lane_code(),
                                  int depths = 1) {
  auto b = std::make_unique<Batch>();
  b->state = flat_case(n_depth, np);
  ModelState& s = *b->state;
  freeze_operator(s.grid, s.track.bottom_index, s.medium, s.operators, b->frozen);
  reserve_lane_fields(n_depth, b->fields, depths);
  b->fields.code = code;
  b->fields.lanes = lane_width(code);
  for (int j = 0; j < b->fields.lanes; ++j) {
    PadeTerms pade;
    pade_coefficients(np, 1, 0, RationalKind::propagator, s.grid.k_ref, Real(5 + 0.25 * j), pade);
    set_lane_coefficients(j, np, pade, b->coefficients);
    for (int d = 0; d < depths; ++d) {
      const Complex turn(Real(std::cos(0.3 * d)), Real(std::sin(0.3 * d)));
      for (int i = 1; i <= n_depth + 2; ++i)
        set_lane_point(b->fields, j, i, s.field.field(i) * turn, d);
    }
    b->moves[std::size_t(j)] = true;
  }
  return b;
}

// Time per depth point per rational term per field of a batch.
void per_point_term_field(benchmark::State& state, int n_depth, int np, int lanes) {
  state.counters["per_point_term"] = benchmark::Counter(
      double(n_depth) * np * lanes,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["lanes"] = lanes;
}

// One element step of a batch: the rebuild folded into the march (the array
// phase's work), on the lane code of the third argument (its index in
// runnable_lane_codes(); the benchmark is skipped where the machine lacks it).
void march_lanes_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  const std::vector<LaneCode> codes = runnable_lane_codes();
  const std::size_t which = std::size_t(state.range(2));
  if (which >= codes.size()) {
    state.SkipWithError("this machine does not run that lane code");
    return;
  }
  auto b = batch_case(n_depth, np, codes[which]);
  state.SetLabel(lane_code_name(codes[which]));
  for (auto _ : state) {
    march_lanes(b->frozen, np, b->coefficients, b->moves, b->fields);
    benchmark::ClobberMemory();
  }
  per_point_term_field(state, n_depth, np, b->fields.lanes);
}
// The codes: 0 baseline, 1 avx2, 2 fused, 3 avx512, 4 fused_avx512 (as far
// as the machine runs them).
void lane_code_sizes(benchmark::internal::Benchmark* b) {
  for (int n : {500, 2000, 11999})
    for (int np : {1, 4, 6})
      for (int code = 0; code < 5; ++code) b->Args({n, np, code});
}
BENCHMARK(march_lanes_bm)->Name("march_lanes")->Apply(lane_code_sizes);

// ---- Source depths marched together ----

// The array phase's element step for `depths` fields per lane: march_lanes
// with them all (one rebuild per lane, shared), and the same fields one depth
// at a time (a rebuild per depth, as separate runs make them).  Time per
// point, term and field.
void march_lanes_depths_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  const int depths = static_cast<int>(state.range(2));
  const bool together = state.range(3) != 0;
  auto b = batch_case(n_depth, np, lane_code(), together ? depths : 1);
  for (auto _ : state) {
    if (together) {
      march_lanes(b->frozen, np, b->coefficients, b->moves, b->fields);
    } else {
      for (int d = 0; d < depths; ++d)
        march_lanes(b->frozen, np, b->coefficients, b->moves, b->fields);
    }
    benchmark::ClobberMemory();
  }
  per_point_term_field(state, n_depth, np, b->fields.lanes * depths);
  state.SetLabel(together ? "together" : "one depth at a time");
}
void depth_sizes(benchmark::internal::Benchmark* b) {
  for (auto [n, np] : {std::pair{999, 4}, std::pair{2000, 6}})
    for (int depths : {2, 4, 8, 10, 16})
      for (int together : {0, 1}) b->Args({n, np, depths, together});
}
BENCHMARK(march_lanes_depths_bm)->Name("march_lanes_depths")->Apply(depth_sizes);

// The main march's step for `depths` fields: march_step_fields with them all,
// and march_step on each in turn.  Time per point, term and field.
void march_step_fields_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  const int depths = static_cast<int>(state.range(2));
  const bool together = state.range(3) != 0;
  std::unique_ptr<ModelState> s = flat_case(n_depth, np);
  DepthFields fields;
  std::vector<std::unique_ptr<Field>> apart;
  if (together) {
    reserve_depth_fields(n_depth, depths, fields);
    for (int d = 0; d < depths; ++d)
      for (int i = 1; i <= n_depth + 2; ++i) set_depth_point(fields, d, i, s->field.field(i));
  } else {
    for (int d = 0; d < depths; ++d) {
      apart.push_back(std::make_unique<Field>());
      apart.back()->field.copy_from(s->field.field);
    }
  }
  for (auto _ : state) {
    if (together) {
      march_step_fields(n_depth, np, s->operators, fields);
    } else {
      for (auto& field : apart) march_step(n_depth, np, s->operators, *field);
    }
    benchmark::ClobberMemory();
  }
  per_point_term_field(state, n_depth, np, depths);
  state.SetLabel(together ? "together" : "one depth at a time");
}
void field_sizes(benchmark::internal::Benchmark* b) {
  for (auto [n, np] : {std::pair{999, 4}, std::pair{2000, 6}})
    for (int depths : {1, 4, 8, 10, 16})
      for (int together : {0, 1}) b->Args({n, np, depths, together});
}
BENCHMARK(march_step_fields_bm)->Name("march_step_fields")->Apply(field_sizes);

// The batched step alone, on matrices built beforehand.
void march_lane_step_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  auto b = batch_case(n_depth, np);
  LaneOperators ops;
  build_lane_operators(b->frozen, np, b->coefficients, b->fields, ops);
  for (auto _ : state) {
    march_lane_step(b->frozen, ops, b->fields);
    benchmark::ClobberMemory();
  }
  per_point_term_field(state, n_depth, np, b->fields.lanes);
}
BENCHMARK(march_lane_step_bm)->Name("march_lane_step")->Apply(march_sizes);

// The batched rebuild alone.
void build_lane_operators_bm(benchmark::State& state) {
  const int n_depth = static_cast<int>(state.range(0));
  const int np = static_cast<int>(state.range(1));
  auto b = batch_case(n_depth, np);
  LaneOperators ops;
  for (auto _ : state) {
    build_lane_operators(b->frozen, np, b->coefficients, b->fields, ops);
    benchmark::ClobberMemory();
  }
  per_point_term_field(state, n_depth, np, b->fields.lanes);
}
BENCHMARK(build_lane_operators_bm)->Name("build_lane_operators")->Apply(march_sizes);

// The coefficients of one march step of 5 m at 100 Hz, one stability constraint.
void pade_coefficients_bm(benchmark::State& state) {
  const int np = static_cast<int>(state.range(0));
  PadeTerms pade;
  const Real k_ref = Real(2 * 3.14159274 * 100 / 1500);
  for (auto _ : state) {
    pade_coefficients(np, 1, 0, RationalKind::propagator, k_ref, 5.0f, pade);
    benchmark::DoNotOptimize(pade.pade_num.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(pade_coefficients_bm)->Name("pade_coefficients")->DenseRange(1, 6);

}  // namespace
}  // namespace pemarch::bench

int main(int argc, char** argv) {
  // The program's arithmetic environment: traps on faults, denormals flushed.
  pemarch::enable_floating_point_traps();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
