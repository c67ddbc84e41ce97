// The operator matrices: the finite-element rows of the depth operator in a
// homogeneous medium and across the seafloor, the point coefficients indexed
// from the seafloor, and the normalised elimination form, which must solve the
// implicit system of every term as a direct solve of the assembled matrices does.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "march/march.h"
#include "march/reference.h"

namespace pemarch {
namespace {

using testing::cd;

// Recovers row k of k_ref^2 X from a term built with pade_num = 1 and
// pade_den = 0: its implicit rows are the mass matrix alone, so the ratios of
// the stored explicit and implicit entries undo the pivot division.
struct OperatorRow {
  cd lower, diag, upper;
};
OperatorRow recover_row(const Operators& ops, int k, int l, Real k_ref) {
  const double k_sq = double(k_ref) * k_ref;
  const double m_off = Real(k_sq / 6), m_diag = Real(k_sq * 2 / 3);
  const cd ll = ops.lhs_lower(k, l), lu = ops.lhs_upper(k, l);
  return {m_off * (cd(ops.rhs_lower(k, l)) / ll - 1.0),
          m_off * cd(ops.rhs_diag(k, l)) / ll - m_diag,
          m_off * (cd(ops.rhs_upper(k, l)) / lu - 1.0)};
}

void expect_near_rel(cd actual, cd expected, double rel, const char* what, int k) {
  EXPECT_NEAR(std::abs(actual - expected), 0.0, rel * std::abs(expected))
      << what << " of row " << k << ": " << actual << " vs " << expected;
}

TEST(BuildOperators, HomogeneousMediumGivesTheSecondDifference) {
  // Uniform water and bottom, rho = 1, k = k_ref everywhere: X is the plain
  // second difference, L = U = 1/h^2, D = -2/h^2 with h = 0.5 m.
  auto s = std::make_unique<testing::Scenario>();
  testing::make_scenario(*s, 6, 3);
  s->grid.depth_step = 0.5f;
  for (int i = 1; i <= 8; ++i) {
    s->medium.scale_water(i) = s->medium.scale_bottom(i) = s->medium.rho_bottom(i) = 1;
    s->medium.wavenum_sq_water(i) = 0;
    s->medium.wavenum_sq_bottom(i) = 0;
  }
  PadeTerms pade;
  pade.pade_num(1) = 1;
  pade.pade_den(1) = 0;
  pade.pade_num(2) = Complex(0.3f, -0.1f);
  pade.pade_den(2) = Complex(0.5f, 0.25f);
  auto ops = std::make_unique<Operators>();
  build_operators(s->grid, 2, s->bottom_index, s->medium, pade, *ops);

  const double k_sq = double(s->grid.k_ref) * s->grid.k_ref;
  for (int k = 2; k <= 7; ++k) {
    OperatorRow row = recover_row(*ops, k, 1, s->grid.k_ref);
    expect_near_rel(row.lower, 4.0, 1e-5, "L", k);
    expect_near_rel(row.diag, -8.0, 1e-5, "D", k);
    expect_near_rel(row.upper, 4.0, 1e-5, "U", k);
    // The implicit diagonal is stored as assembled.
    expect_near_rel(cd(ops->lhs_diag(k, 2)), 2 * k_sq / 3 + cd(0.5, 0.25) * -8.0, 1e-6, "lhs_diag",
                    k);
  }
}

TEST(BuildOperators, SeafloorIntervalAveragesTheInnerCoefficient) {
  // Water with scale 1 over a bottom of density 2 and scale 1.5, no wavenumber
  // contrast: the interval bottom_index..bottom_index+1 carries the inner
  // coefficient sum 1 + 1/rho, the water intervals 2.
  auto s = std::make_unique<testing::Scenario>();
  const int bi = 4;
  testing::make_scenario(*s, 8, bi);
  for (int i = 1; i <= 10; ++i) {
    s->medium.scale_water(i) = 1;
    s->medium.rho_bottom(i) = 2;
    s->medium.scale_bottom(i) = 1.5f;
    s->medium.wavenum_sq_water(i) = 0;
    s->medium.wavenum_sq_bottom(i) = 0;
  }
  PadeTerms pade;
  pade.pade_num(1) = 1;
  pade.pade_den(1) = 0;
  auto ops = std::make_unique<Operators>();
  build_operators(s->grid, 1, bi, s->medium, pade, *ops);

  const double a = 0.5 / (2.0 * 2.0), rho = 2, sb = 1.5;
  const OperatorRow water = recover_row(*ops, bi, 1, s->grid.k_ref);
  const OperatorRow bottom = recover_row(*ops, bi + 1, 1, s->grid.k_ref);
  expect_near_rel(water.lower, a * 2, 1e-5, "L", bi);
  expect_near_rel(water.upper, a * (1 + 1 / rho) * sb, 1e-5, "U", bi);
  expect_near_rel(bottom.lower, a * (rho / sb) * (1 + 1 / rho) * 1.0, 1e-5, "L", bi + 1);
  expect_near_rel(bottom.upper, a * (rho / sb) * (2 / rho) * sb, 1e-5, "U", bi + 1);
}

TEST(BuildOperators, NormalisedFormSolvesTheAssembledSystem) {
  struct Case {
    int n_depth, bottom_index;
  };
  // A deep interior seafloor, the seafloor on the last interior point (the
  // two deepest points take bottom entries 1 and 2), and a single row.
  const Case cases[] = {{8, 4}, {5, 5}, {1, 1}};
  const cd num[] = {{0.3, 0.1}, {0.1, -0.2}}, den[] = {{-0.2, 0.05}, {0.4, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n_depth " << c.n_depth << ", bottom " << c.bottom_index);
    auto s = std::make_unique<testing::Scenario>();
    testing::make_scenario(*s, c.n_depth, c.bottom_index);
    PadeTerms pade;
    for (int l = 1; l <= 2; ++l) {
      pade.pade_num(l) = Complex(num[l - 1]);
      pade.pade_den(l) = Complex(den[l - 1]);
    }
    auto ops = std::make_unique<Operators>();
    build_operators(s->grid, 2, c.bottom_index, s->medium, pade, *ops);

    const int n = c.n_depth;
    for (int i = 1; i <= n + 2; ++i) {
      const bool water = i <= c.bottom_index;
      const int j = i - c.bottom_index;
      EXPECT_EQ(ops->dens_fac3(i), water ? s->medium.scale_water(i) : s->medium.scale_bottom(j));
      EXPECT_EQ(ops->wavenum_sq(i),
                water ? Complex(s->medium.wavenum_sq_water(i)) : s->medium.wavenum_sq_bottom(j));
    }

    for (int l = 1; l <= 2; ++l) {
      // A field with zero boundary values, solved directly in double ...
      std::vector<cd> u(n + 3);
      for (int k = 2; k <= n + 1; ++k) u[k] = cd(std::cos(0.7 * k), 0.5 * std::sin(1.3 * k));
      std::vector<cd> expected = u;
      const testing::Tridiagonal imp = testing::assemble(*s, den[l - 1]);
      testing::apply_term(testing::assemble(*s, num[l - 1]), imp, expected);

      // ... and through the stored rows: b/w from the explicit row, then the
      // two substitutions with the normalised factors.
      std::vector<cd> y(n + 3), x(n + 3);
      for (int k = 2; k <= n + 1; ++k) {
        y[k] = cd(ops->rhs_lower(k, l)) * u[k - 1] + cd(ops->rhs_diag(k, l)) * u[k] +
               cd(ops->rhs_upper(k, l)) * u[k + 1] - cd(ops->lhs_lower(k, l)) * y[k - 1];
      }
      for (int k = n + 1; k >= 2; --k) x[k] = y[k] - cd(ops->lhs_upper(k, l)) * x[k + 1];

      const double scale = testing::max_abs(expected);
      for (int k = 2; k <= n + 1; ++k) {
        EXPECT_NEAR(std::abs(x[k] - expected[k]), 0.0, 2e-5 * scale)
            << "term " << l << " row " << k;
        expect_near_rel(cd(ops->lhs_diag(k, l)), imp.diag[k], 1e-5, "lhs_diag", k);
      }
    }
  }
}

TEST(BuildOperators, NoTermsSetsThePointCoefficientsOnly) {
  auto s = std::make_unique<testing::Scenario>();
  testing::make_scenario(*s, 4, 2);
  auto ops = std::make_unique<Operators>();
  const Complex mark(7, 7);
  for (int l = 1; l <= mp; ++l) {
    for (int k = 1; k <= 6; ++k) {
      ops->lhs_lower(k, l) = ops->lhs_diag(k, l) = ops->lhs_upper(k, l) = mark;
      ops->rhs_lower(k, l) = ops->rhs_diag(k, l) = ops->rhs_upper(k, l) = mark;
    }
  }
  PadeTerms pade;
  build_operators(s->grid, 0, 2, s->medium, pade, *ops);

  for (int l = 1; l <= mp; ++l) {
    for (int k = 1; k <= 6; ++k) {
      for (const TermMatrix<Complex>* m : {&ops->lhs_lower, &ops->lhs_diag, &ops->lhs_upper,
                                           &ops->rhs_lower, &ops->rhs_diag, &ops->rhs_upper})
        ASSERT_EQ((*m)(k, l), mark) << "row " << k << " term " << l;
    }
  }
  EXPECT_FLOAT_EQ(ops->dens_fac1(2), 1 / s->medium.scale_water(2));
  EXPECT_FLOAT_EQ(ops->dens_fac1(3), s->medium.rho_bottom(1) / s->medium.scale_bottom(1));
  EXPECT_FLOAT_EQ(ops->dens_fac2(3), 1 / s->medium.rho_bottom(1));
  EXPECT_EQ(ops->dens_fac2(2), 1);
  EXPECT_EQ(ops->dens_fac3(6), s->medium.scale_bottom(4));
}

}  // namespace
}  // namespace pemarch
