// The fast forms of the march against their yardsticks, on the operators and
// the starting field of a real waveguide: the two-sweep march step stays
// within single-precision rounding of the literal three passes step after
// step (within 1e-5 in the field norm on a grid of 15 points per wavelength;
// on a finer grid, where the literal form's own rounding is larger than that,
// no farther from exact arithmetic than the literal form), and gives the
// literal bits where it runs without fused multiply-adds; the vector build of
// the operators gives the bits of the portable build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "march/march.h"
#include "march/reference.h"
#include "rational/rational.h"
#include "support/program.h"
#include "support/setup_state.h"

namespace pemarch {
namespace {

using testing::ScratchDir;

// A 100 Hz source at 20 m in 100 m of water over a lossy bottom, 5 m steps,
// read by setup: the state holds the self-starter field at range dr and the
// operators of the march step.
std::unique_ptr<ModelState> waveguide(const ScratchDir& dir, int np, const char* depth,
                                      const char* source) {
  return testing::lossy_waveguide_after_setup(dir, np, depth, source, "5000.0 5.0 1");
}

double norm(const Field& f, int n_depth) {
  double sum = 0;
  for (int i = 1; i <= n_depth + 2; ++i) sum += std::norm(std::complex<double>(f.field(i)));
  return std::sqrt(sum);
}

double distance(const Field& a, const Field& b, int n_depth) {
  double sum = 0;
  for (int i = 1; i <= n_depth + 2; ++i)
    sum += std::norm(std::complex<double>(a.field(i)) - std::complex<double>(b.field(i)));
  return std::sqrt(sum);
}

template <class T>
bool same_bits(const Column<T>& a, const Column<T>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(T) * std::size_t(a.extent())) == 0;
}

bool same_bits(const TermMatrix<Complex>& a, const TermMatrix<Complex>& b) {
  return std::memcmp(&a(1, 1), &b(1, 1), sizeof(Complex) * std::size_t(a.rows()) * a.terms()) == 0;
}

struct Case {
  int np;
  const char* depth;   // record 4: the grid
  const char* source;  // record 2, run mode 2 so that setup writes nothing
};
// 1 m is 15 points per wavelength at 100 Hz.
const Case cases[] = {
    {1, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2"},
    {4, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2"},
    {6, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2"},
    {6, "3.0 1.0 1 2.0", "100.0 1.5 1.5 2"},  // two interior points
};

// The literal three passes in double precision on the stored operators: the
// march as exact arithmetic would make it, up to double rounding.
using cd = std::complex<double>;
void literal_step_in_double(int n, int np, const Operators& ops, std::vector<cd>& u) {
  std::vector<cd> w(std::size_t(n) + 3);
  for (int l = 1; l <= np; ++l) {
    for (int k = 2; k <= n + 1; ++k) {
      w[k] = cd(ops.rhs_lower(k, l)) * u[k - 1] + cd(ops.rhs_diag(k, l)) * u[k] +
             cd(ops.rhs_upper(k, l)) * u[k + 1] + 1e-30;
    }
    for (int k = 3; k <= n + 1; ++k) w[k] = w[k] + 1e-30 - cd(ops.lhs_lower(k, l)) * w[k - 1];
    for (int k = n + 1; k >= 2; --k) u[k] = w[k] + 1e-30 - cd(ops.lhs_upper(k, l)) * u[k + 1];
  }
}

double distance(const Field& a, const std::vector<cd>& b, int n_depth) {
  double sum = 0;
  for (int i = 1; i <= n_depth + 2; ++i) sum += std::norm(cd(a.field(i)) - b[i]);
  return std::sqrt(sum);
}

TEST(FastMarchStep, StaysWithinRoundingOfTheLiteralFormStepAfterStep) {
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "np " << c.np << ", grid " << c.depth);
    ScratchDir dir;
    auto s = waveguide(dir, c.np, c.depth, c.source);
    const int n = s->grid.n_depth;
    auto fast = std::make_unique<Field>(), literal = std::make_unique<Field>();
    fast->field.copy_from(s->field.field);
    literal->field.copy_from(s->field.field);
    ASSERT_GT(norm(*literal, n), 0);
    double worst = 0;
    for (int step = 1; step <= 200; ++step) {
      march_step(n, c.np, s->operators, *fast);
      march_step_reference(n, c.np, s->operators, *literal);
      worst = std::max(worst, distance(*fast, *literal, n) / norm(*literal, n));
    }
    EXPECT_LE(worst, 1e-5);
  }
}

TEST(FastMarchStep, OnAFineGridNoFartherFromExactArithmeticThanTheLiteralForm) {
  // 60 points per wavelength: the pivots' cancellation makes the literal
  // form's own single-precision error exceed 1e-5 after one step at np 6.
  if (!std::is_same_v<Real, float>) GTEST_SKIP() << "about single-precision rounding";
  for (int np : {4, 6}) {
    SCOPED_TRACE(::testing::Message() << "np " << np);
    ScratchDir dir;
    auto s = waveguide(dir, np, "200.0 0.25 10 100.0", "100.0 20.0 30.0 2");
    const int n = s->grid.n_depth;
    auto fast = std::make_unique<Field>(), literal = std::make_unique<Field>();
    fast->field.copy_from(s->field.field);
    literal->field.copy_from(s->field.field);
    std::vector<cd> exact(std::size_t(n) + 3);
    for (int i = 1; i <= n + 2; ++i) exact[i] = cd(s->field.field(i));
    double fast_error = 0, literal_error = 0;
    for (int step = 1; step <= 200; ++step) {
      march_step(n, np, s->operators, *fast);
      march_step_reference(n, np, s->operators, *literal);
      literal_step_in_double(n, np, s->operators, exact);
      double size = 0;
      for (int i = 1; i <= n + 2; ++i) size += std::norm(exact[i]);
      size = std::sqrt(size);
      fast_error = std::max(fast_error, distance(*fast, exact, n) / size);
      literal_error = std::max(literal_error, distance(*literal, exact, n) / size);
    }
    EXPECT_GT(literal_error, 1e-5);  // the case this test is about
    EXPECT_LE(fast_error, 1.5 * literal_error);
  }
}

TEST(FastMarchStep, WithoutFusedMultiplyAddGivesTheLiteralBits) {
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "np " << c.np << ", grid " << c.depth);
    ScratchDir dir;
    auto s = waveguide(dir, c.np, c.depth, c.source);
    const int n = s->grid.n_depth;
    auto portable = std::make_unique<Field>(), literal = std::make_unique<Field>();
    portable->field.copy_from(s->field.field);
    literal->field.copy_from(s->field.field);
    for (int step = 1; step <= 20; ++step) {
      march_step_portable(n, c.np, s->operators, *portable);
      march_step_reference(n, c.np, s->operators, *literal);
      ASSERT_TRUE(same_bits(portable->field, literal->field)) << "step " << step;
    }
  }
  // Boundary values that are not zero, a single row, and a zero field.
  for (int n : {1, 2, 7}) {
    SCOPED_TRACE(::testing::Message() << "n_depth " << n);
    auto sc = std::make_unique<testing::Scenario>();
    testing::make_scenario(*sc, n, n == 1 ? 1 : 2);
    PadeTerms pade;
    pade_coefficients(4, 1, 0, RationalKind::propagator, sc->grid.k_ref, 7.5f, pade);
    auto ops = std::make_unique<Operators>();
    build_operators(sc->grid, 4, sc->bottom_index, sc->medium, pade, *ops);
    for (bool zero : {false, true}) {
      Field portable, literal;
      if (!zero) {
        for (int i = 1; i <= n + 2; ++i)
          portable.field(i) = Complex(Real(std::cos(0.7 * i)), Real(std::sin(0.3 * i)));
      }
      literal.field.copy_from(portable.field);
      march_step_portable(n, 4, *ops, portable);
      march_step_reference(n, 4, *ops, literal);
      EXPECT_TRUE(same_bits(portable.field, literal.field)) << (zero ? "zero field" : "field");
    }
  }
}

TEST(FastBuildOperators, GivesThePortableBits) {
  for (const Case& c : cases) {
    ScratchDir dir;
    auto s = waveguide(dir, c.np, c.depth, c.source);
    // Every term count on the same medium and coefficients, and a seafloor
    // at either end of the grid.
    for (int np = 0; np <= c.np; ++np) {
      for (int bottom : {2, s->track.bottom_index, s->grid.n_depth}) {
        SCOPED_TRACE(::testing::Message()
                     << "grid " << c.depth << ", np " << np << ", seafloor " << bottom);
        auto fast = std::make_unique<Operators>(), portable = std::make_unique<Operators>();
        build_operators(s->grid, np, bottom, s->medium, s->pade, *fast);
        build_operators_portable(s->grid, np, bottom, s->medium, s->pade, *portable);
        EXPECT_TRUE(same_bits(fast->wavenum_sq, portable->wavenum_sq));
        EXPECT_TRUE(same_bits(fast->dens_fac1, portable->dens_fac1));
        EXPECT_TRUE(same_bits(fast->dens_fac2, portable->dens_fac2));
        EXPECT_TRUE(same_bits(fast->dens_fac3, portable->dens_fac3));
        EXPECT_TRUE(same_bits(fast->lhs_lower, portable->lhs_lower));
        EXPECT_TRUE(same_bits(fast->lhs_diag, portable->lhs_diag));
        EXPECT_TRUE(same_bits(fast->lhs_upper, portable->lhs_upper));
        EXPECT_TRUE(same_bits(fast->rhs_lower, portable->rhs_lower));
        EXPECT_TRUE(same_bits(fast->rhs_diag, portable->rhs_diag));
        EXPECT_TRUE(same_bits(fast->rhs_upper, portable->rhs_upper));
      }
    }
  }
}

}  // namespace
}  // namespace pemarch
