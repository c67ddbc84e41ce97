// Benchmarks of the march's inner work: the march step against the
// recurrence-bound reference (and the literal three-pass form), the operator
// rebuild, and the rational coefficients of one step.
//
// Times per depth point per rational term are reported as the counter
// per_point_term; compare march_step with recurrence_bound at the same size.
// Grids: 500, 2000 and 11999 interior points (the last fills every point of
// the arrays).
#include <benchmark/benchmark.h>

#include <memory>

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

// The coefficients of one march step of 5 m at 100 Hz, one stability constraint.
void pade_coefficients_bm(benchmark::State& state) {
  const int np = static_cast<int>(state.range(0));
  PadeTerms pade;
  const Real k_ref = Real(2 * 3.14159274 * 100 / 1500);
  for (auto _ : state) {
    pade_coefficients(np, 1, 1, k_ref, 5.0f, pade);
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
