// The march step: every term applies I^-1 E to the field with the boundary
// points fixed (checked against a dense solve in double, from a single row
// upward), a term whose numerator equals its denominator is the identity, no
// terms leave the field alone, and a zero field picks up the tiny offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "march/march.h"
#include "march/reference.h"

namespace pemarch {
namespace {

using testing::cd;

struct Setup {
  testing::Scenario scenario;
  PadeTerms pade;
  Operators ops;
  Field field;
};

// A scenario with its operators built for the given terms, and a smooth field
// on the interior points.
std::unique_ptr<Setup> make_setup(int n_depth, const std::vector<cd>& num,
                                  const std::vector<cd>& den) {
  auto s = std::make_unique<Setup>();
  testing::make_scenario(s->scenario, n_depth, n_depth == 1 ? 1 : std::max(2, n_depth / 2));
  for (std::size_t l = 0; l < num.size(); ++l) {
    s->pade.pade_num(int(l) + 1) = Complex(num[l]);
    s->pade.pade_den(int(l) + 1) = Complex(den[l]);
  }
  build_operators(s->scenario.grid, int(num.size()), s->scenario.bottom_index, s->scenario.medium,
                  s->pade, s->ops);
  for (int k = 2; k <= n_depth + 1; ++k)
    s->field.field(k) = Complex(Real(std::cos(0.9 * k)), Real(0.3 * std::sin(0.4 * k)));
  return s;
}

std::vector<cd> field_values(const Field& f, int n_depth) {
  std::vector<cd> u(n_depth + 3);
  for (int i = 1; i <= n_depth + 2; ++i) u[i] = cd(f.field(i));
  return u;
}

TEST(MarchStep, AppliesEveryTermWithTheBoundaryValuesFixed) {
  const std::vector<cd> num = {{0.3, 0.1}, {-0.2, 0.4}}, den = {{-0.2, 0.05}, {0.4, 0.3}};
  for (int n : {1, 2, 9}) {
    SCOPED_TRACE(::testing::Message() << "n_depth " << n);
    auto s = make_setup(n, num, den);
    const Complex top(0.25f, -0.5f), deep(-0.75f, 0.125f);
    s->field.field(1) = top;
    s->field.field(n + 2) = deep;
    std::vector<cd> expected = field_values(s->field, n);
    for (std::size_t l = 0; l < num.size(); ++l) {
      testing::apply_term(testing::assemble(s->scenario, num[l]),
                          testing::assemble(s->scenario, den[l]), expected);
    }

    march_step(n, 2, s->ops, s->field);

    EXPECT_EQ(s->field.field(1), top);
    EXPECT_EQ(s->field.field(n + 2), deep);
    const double scale = testing::max_abs(expected);
    for (int k = 2; k <= n + 1; ++k)
      EXPECT_NEAR(std::abs(cd(s->field.field(k)) - expected[k]), 0.0, 2e-5 * scale)
          << "point " << k;
  }
}

TEST(MarchStep, EqualNumeratorAndDenominatorIsTheIdentity) {
  auto s = make_setup(12, {{0.3, -0.2}, {-0.1, 0.05}}, {{0.3, -0.2}, {-0.1, 0.05}});
  const std::vector<cd> before = field_values(s->field, 12);
  march_step(12, 2, s->ops, s->field);
  for (int k = 1; k <= 14; ++k)
    EXPECT_NEAR(std::abs(cd(s->field.field(k)) - before[k]), 0.0, 1e-5) << "point " << k;
}

TEST(MarchStep, NoTermsLeaveTheFieldUnchanged) {
  auto s = make_setup(6, {{0.3, 0.1}}, {{-0.2, 0.05}});
  const std::vector<cd> before = field_values(s->field, 6);
  march_step(6, 0, s->ops, s->field);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(cd(s->field.field(k)), before[k]) << "point " << k;
}

TEST(MarchStep, ZeroFieldPicksUpTheTinyOffsets) {
  auto s = make_setup(6, {{0.3, 0.1}}, {{-0.2, 0.05}});
  s->field.field.fill(Complex(0, 0));
  march_step(6, 1, s->ops, s->field);
  EXPECT_EQ(s->field.field(1), Complex(0, 0));
  EXPECT_EQ(s->field.field(8), Complex(0, 0));
  for (int k = 2; k <= 7; ++k) {
    const double m = std::abs(cd(s->field.field(k)));
    EXPECT_GT(m, 0.0) << "point " << k;
    EXPECT_LT(m, 1e-27) << "point " << k;
  }
  // A single row: the product and the back substitution add one offset each.
  auto one = make_setup(1, {{0.3, 0.1}}, {{-0.2, 0.05}});
  one->field.field.fill(Complex(0, 0));
  march_step(1, 1, one->ops, one->field);
  EXPECT_EQ(one->field.field(2), Complex(Real(2e-30f), 0));
}

}  // namespace
}  // namespace pemarch
