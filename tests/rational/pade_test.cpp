// Pade coefficient generator: the closed forms of one term, the order of
// agreement of R(x) = prod (1 + num_l x) / (1 + den_l x) with the target
// function for both kinds, the stability constraints, how the constraint
// count is read, the entries left alone, the singular systems that stop the
// run, and the rotated approximant: its order of agreement in the rotated
// variable, R(0) = 1, and the damping of evanescent waves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "io/run_end.h"
#include "rational/rational.h"

namespace pemarch {
namespace {

using cd = std::complex<double>;

// Kind 1 is the propagator, 2 the self-starter.
RationalKind kind_of(int kind) {
  return kind == 1 ? RationalKind::propagator : RationalKind::self_starter;
}

PadeTerms generate(int np, int count, int kind, Real k_ref, Real dr, double rotation_deg = 0) {
  PadeTerms pade;
  pade_coefficients(np, count, rotation_deg, kind_of(kind), k_ref, dr, pade);
  return pade;
}

// The targets, straight from their formulas: the propagator of one step
// (kind 1) and the self-starter operator (kind 2).  `root` is sqrt(1 + x) on
// the branch the caller needs.
cd target_of_root(int kind, double sigma, cd x, cd root) {
  cd phase = std::exp(cd(0, sigma) * (root - 1.0));
  if (kind == 1) return phase;
  return (1.0 - x) * (1.0 - x) / std::sqrt(root) * phase;
}
cd target(int kind, double sigma, cd x) {
  return target_of_root(kind, sigma, x, std::sqrt(1.0 + x));
}

// Taylor coefficients 0..order of the target by the Cauchy integral on the
// circle |x| = 0.8, inside the branch point at -1.
std::vector<cd> target_series(int kind, double sigma, int order) {
  const int points = 256;
  const double radius = 0.8;
  std::vector<cd> series(order + 1);
  for (int j = 0; j < points; ++j) {
    cd w = std::polar(1.0, 2 * std::numbers::pi * j / points);
    cd g = target(kind, sigma, radius * w);
    for (int k = 0; k <= order; ++k) series[k] += g * std::pow(w, -k);
  }
  for (int k = 0; k <= order; ++k) series[k] /= points * std::pow(radius, k);
  return series;
}

// Coefficients of prod (1 + f_l x), or of prod (1 + |f_l| x), which bounds the
// size of the terms that make up each coefficient.
std::vector<cd> expand(const Column<Complex>& factors, int np, bool moduli) {
  std::vector<cd> poly(np + 1);
  poly[0] = 1;
  for (int l = 1; l <= np; ++l) {
    cd f = factors(l);
    if (moduli) f = std::abs(f);
    for (int k = l; k >= 1; --k) poly[k] += f * poly[k - 1];
  }
  return poly;
}

// Coefficient k of g Q - P relative to the size of its terms.
std::vector<double> residual_series(const PadeTerms& pade, int np, int kind, double sigma,
                                    int order) {
  std::vector<cd> g = target_series(kind, sigma, order);
  std::vector<cd> p = expand(pade.pade_num, np, false), q = expand(pade.pade_den, np, false);
  std::vector<cd> p_size = expand(pade.pade_num, np, true);
  std::vector<cd> q_size = expand(pade.pade_den, np, true);
  std::vector<double> relative(order + 1);
  for (int k = 0; k <= order; ++k) {
    cd r = k <= np ? -p[k] : 0;
    double size = k <= np ? std::abs(p_size[k]) : 0;
    for (int j = 0; j <= std::min(k, np); ++j) {
      r += g[k - j] * q[j];
      size += std::abs(g[k - j]) * std::abs(q_size[j]);
    }
    relative[k] = std::abs(r) / size;
  }
  return relative;
}

// |P(x)| relative to the size of its terms.
double relative_numerator(const PadeTerms& pade, int np, double x) {
  cd value = 1;
  double size = 1;
  for (int l = 1; l <= np; ++l) {
    value *= 1.0 + cd(pade.pade_num(l)) * x;
    size *= 1.0 + std::abs(cd(pade.pade_num(l)) * x);
  }
  return std::abs(value) / size;
}

// Rounding of the stored coefficients, relative.
const double stored_eps = std::numeric_limits<Real>::epsilon();
// Limits of the residuals: the storage rounding, or, when the state is double
// precision, the accuracy of the roots after deflation (and, for the series,
// of the Cauchy integral).
const double series_limit = std::max(2 * stored_eps, 1e-11);
const double zero_limit = std::max(4 * stored_eps, 1e-12);

TEST(PadeCoefficients, OneTermClosedForms) {
  // sigma = k_ref dr.  Unconstrained: num = (1 + i sigma)/4, den = (1 - i sigma)/4.
  // With one constraint the numerator root is -3: num = 1/3, den = 1/3 - i sigma/2.
  // The zero step is singular without a constraint (below).
  for (Real k_ref : {Real(0.4), Real(2.5)}) {
    for (Real dr : {Real(0), Real(10)}) {
      const double sigma = static_cast<double>(k_ref) * static_cast<double>(dr);
      for (int count : {0, 1}) {
        if (count == 0 && dr == 0) continue;
        SCOPED_TRACE("count " + std::to_string(count) + ", sigma " + std::to_string(sigma));
        const cd num = count == 0 ? cd(1, sigma) / 4.0 : cd(1.0 / 3.0);
        const cd den = count == 0 ? cd(1, -sigma) / 4.0 : cd(1.0 / 3.0, -sigma / 2);
        PadeTerms pade = generate(1, count, 1, k_ref, dr);
        EXPECT_LT(std::abs(cd(pade.pade_num(1)) - num), 2 * stored_eps * std::abs(num));
        EXPECT_LT(std::abs(cd(pade.pade_den(1)) - den), 2 * stored_eps * std::abs(den));
      }
    }
  }
}

TEST(PadeCoefficients, MatchesTheTargetToOrderTwoNp) {
  // R = P/Q agrees with g through order m exactly when the Taylor coefficients
  // 1..m of g Q - P vanish; m = 2 np, less one order per constraint.  The
  // comparison is made coefficient by coefficient because the factors are
  // stored in single precision: their rounding (an error linear in x) hides
  // the x^(2np+1) error of R at small x once np is 4 or more, while here it
  // only puts every coefficient at ~1e-8 of its size.  Coefficient m + 1 is
  // ~1e-5 of its size or more (sigma 4 and 20, np up to 6).
  struct Case {
    int np, count;
  };
  std::vector<Case> cases;
  for (int np = 1; np <= 6; ++np) cases.push_back({np, 0});
  for (int np : {2, 5}) cases.push_back({np, 1});
  for (int np : {3, 6}) cases.push_back({np, 2});
  for (int kind : {1, 2}) {
    for (Real dr : {Real(10), Real(50)}) {
      const Real k_ref = 0.4f;
      const double sigma = static_cast<double>(k_ref) * static_cast<double>(dr);
      for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(kind) + ", sigma " + std::to_string(sigma) + ", np " +
                     std::to_string(c.np) + ", count " + std::to_string(c.count));
        PadeTerms pade = generate(c.np, c.count, kind, k_ref, dr);
        const int matched = 2 * c.np - c.count;
        std::vector<double> residual = residual_series(pade, c.np, kind, sigma, matched + 1);
        for (int k = 0; k <= matched; ++k) EXPECT_LT(residual[k], series_limit) << "order " << k;
        EXPECT_GT(residual[matched + 1], 1e-6) << "order " << matched + 1;
      }
    }
  }
}

TEST(PadeCoefficients, ConstrainedNumeratorVanishesAtTheConstraintPoints) {
  for (int kind : {1, 2}) {
    for (int np = 1; np <= 6; ++np) {
      for (int count : {1, 2}) {
        if (np == 1 && count == 2) continue;  // singular, below
        SCOPED_TRACE("kind " + std::to_string(kind) + ", np " + std::to_string(np) + ", count " +
                     std::to_string(count));
        PadeTerms pade = generate(np, count, kind, 1.2f, 25.0f);
        EXPECT_LT(relative_numerator(pade, np, -3.0), zero_limit);
        if (count == 2) {
          EXPECT_LT(relative_numerator(pade, np, -1.5), zero_limit);
        } else {
          EXPECT_GT(relative_numerator(pade, np, -1.5), 1e-3);
        }
      }
    }
  }
}

void expect_same(const PadeTerms& a, const PadeTerms& b) {
  for (int l = 1; l <= mp; ++l) {
    EXPECT_EQ(a.pade_num(l), b.pade_num(l)) << "num " << l;
    EXPECT_EQ(a.pade_den(l), b.pade_den(l)) << "den " << l;
  }
}

TEST(PadeCoefficients, ReadsTheCountByItsRange) {
  // Counts above 2 act as 2, below 0 as 0; a rotated step has no constraints.
  for (int np : {3, 6}) {
    SCOPED_TRACE("np " + std::to_string(np));
    expect_same(generate(np, 5, 1, 0.7f, 30.0f), generate(np, 2, 1, 0.7f, 30.0f));
    expect_same(generate(np, -1, 1, 0.7f, 30.0f), generate(np, 0, 1, 0.7f, 30.0f));
    for (int kind : {1, 2})
      expect_same(generate(np, 2, kind, 0.7f, 30.0f, 45), generate(np, 0, kind, 0.7f, 30.0f, 45));
    EXPECT_NE(generate(np, 1, 1, 0.7f, 30.0f).pade_den(1),
              generate(np, 1, 2, 0.7f, 30.0f).pade_den(1));
  }
}

TEST(PadeCoefficients, LeavesTheTermsAboveNpAlone) {
  PadeTerms pade;
  for (int l = 1; l <= mp; ++l) {
    pade.pade_num(l) = Complex(Real(l), -7);
    pade.pade_den(l) = Complex(-7, Real(l));
  }
  pade_coefficients(3, 1, 0, RationalKind::propagator, 0.5f, 20.0f, pade);
  for (int l = 4; l <= mp; ++l) {
    EXPECT_EQ(pade.pade_num(l), Complex(Real(l), -7));
    EXPECT_EQ(pade.pade_den(l), Complex(-7, Real(l)));
  }
  EXPECT_NE(pade.pade_num(3), Complex(3, -7));
}

TEST(PadeCoefficients, ZeroStepWithEveryHighOrderConstrainedIsTheIdentity) {
  // np = 2, two constraints, sigma = 0: g = 1, so P = Q = (1 + x/3)(1 + 2x/3).
  PadeTerms pade = generate(2, 2, 1, 0.5f, 0.0f);
  std::vector<double> num = {std::real(cd(pade.pade_num(1))), std::real(cd(pade.pade_num(2)))};
  std::sort(num.begin(), num.end());
  EXPECT_NEAR(num[0], 1.0 / 3.0, 1e-6);
  EXPECT_NEAR(num[1], 2.0 / 3.0, 1e-6);
  for (int l = 1; l <= 2; ++l) {
    EXPECT_NEAR(pade.pade_num(l).imag(), 0, 1e-6);
    EXPECT_EQ(pade.pade_num(l), pade.pade_den(l));
  }
}

TEST(PadeCoefficients, SingularSystemsStopTheRun) {
  struct Case {
    const char* name;
    int np, count, kind;
    Real dr;
    std::string first_record;
  };
  const std::vector<Case> cases = {
      {"one term, two constraints", 1, 2, 1, 10.0f,
       "    Singular Pade system for DR =   10.00000     and NP =           1"},
      {"self-starter, one term, two constraints", 1, 5, 2, 2.5f,
       "    Singular Pade system for DR =   2.500000     and NP =           1"},
      {"zero step", 2, 0, 1, 0.0f,
       "    Singular Pade system for DR =  0.0000000E+00 and NP =           2"},
      {"zero step, one constraint", 3, 1, 1, 0.0f,
       "    Singular Pade system for DR =  0.0000000E+00 and NP =           3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      generate(c.np, c.count, c.kind, 0.5f, c.dr);
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.console_records,
                (std::vector<std::string>{c.first_record,
                                          "    Try a different combination of DR and NP."}));
    }
  }
}

// The rotated step in y = e^(-i theta) (1 + x) - 1, where sqrt(1 + x) =
// e^(i theta/2) sqrt(1 + y): P and Q are the factored polynomials in x, and the
// Taylor coefficients in y of g Q - P vanish through order 2 np - 1 (the
// order 2 np is traded for R(0) = 1).  Cauchy integral on |y| = 0.5; each
// coefficient relative to the size of g Q and P on that circle.
std::vector<double> rotated_residual(const PadeTerms& pade, int np, int kind, double sigma,
                                     double theta, int order) {
  const int points = 256;
  const double radius = 0.5;
  std::vector<cd> series(order + 1);
  double size = 0;
  for (int j = 0; j < points; ++j) {
    const cd w = std::polar(1.0, 2 * std::numbers::pi * j / points);
    const cd y = radius * w;
    const cd x = std::polar(1.0, theta) * (1.0 + y) - 1.0;
    const cd g = target_of_root(kind, sigma, x, std::polar(1.0, theta / 2) * std::sqrt(1.0 + y));
    cd p = 1, q = 1;
    for (int l = 1; l <= np; ++l) {
      p *= 1.0 + cd(pade.pade_num(l)) * x;
      q *= 1.0 + cd(pade.pade_den(l)) * x;
    }
    size += (std::abs(g * q) + std::abs(p)) / points;
    for (int k = 0; k <= order; ++k) series[k] += (g * q - p) * std::pow(w, -k) / double(points);
  }
  std::vector<double> relative(order + 1);
  for (int k = 0; k <= order; ++k) relative[k] = std::abs(series[k]) / size;
  return relative;
}

cd step_value(const PadeTerms& pade, int np, cd x) {
  cd r = 1;
  for (int l = 1; l <= np; ++l) r *= (1.0 + cd(pade.pade_num(l)) * x) / (1.0 + cd(pade.pade_den(l)) * x);
  return r;
}

TEST(PadeCoefficients, RotatedMatchesTheTargetInTheRotatedVariable) {
  // Every term count, both kinds, a small and a large step, rotations from
  // 10 to 90 degrees.  Order 0 holds because R(0) = 1 was imposed: the
  // factored form has nothing else to carry the constant.  The residual of a
  // matched order is the rounding of the stored factors, at most 7e-8 of the
  // size in single precision.
  const double matched_limit = std::max(8 * stored_eps, 1e-11);
  for (int kind : {1, 2}) {
    for (double sigma : {0.5, 4.0}) {
      for (double degrees : {10.0, 45.0, 90.0}) {
        for (int np = 1; np <= 6; ++np) {
          SCOPED_TRACE("kind " + std::to_string(kind) + ", sigma " + std::to_string(sigma) +
                       ", rotation " + std::to_string(degrees) + ", np " + std::to_string(np));
          const Real k_ref = 0.5f;
          const Real dr = Real(sigma / k_ref);
          const PadeTerms pade = generate(np, 0, kind, k_ref, dr, degrees);
          const double theta = degrees * std::numbers::pi / 180;
          const std::vector<double> residual = rotated_residual(
              pade, np, kind, double(k_ref) * double(dr), theta, 2 * np);
          for (int k = 0; k < 2 * np; ++k) EXPECT_LT(residual[k], matched_limit) << "order " << k;
        }
      }
    }
  }
}

TEST(PadeCoefficients, RotatedStepDampsEvanescentWavesAndKeepsPropagatingOnes) {
  // The unrotated step without constraints keeps |R| = 1 on the whole real
  // axis: evanescent waves (x < -1) are never damped.  Rotated by 30 or 45
  // degrees it damps them, at every depth of the evanescent spectrum, while
  // the propagating waves of angles up to 45 degrees (x >= -0.5) keep the
  // exact propagator to 1e-5 with np 6.
  const Real k_ref = 0.5f;
  for (double sigma : {0.25, 0.5, 3.0}) {
    const Real dr = Real(sigma / k_ref);
    const double s = double(k_ref) * double(dr);
    const PadeTerms plain = generate(6, 0, 1, k_ref, dr);
    for (double degrees : {30.0, 45.0}) {
      SCOPED_TRACE("sigma " + std::to_string(sigma) + ", rotation " + std::to_string(degrees));
      const PadeTerms rotated = generate(6, 0, 1, k_ref, dr, degrees);
      for (double x : {-1.5, -3.0, -10.0, -1e3, -1e5}) {
        EXPECT_GT(std::abs(step_value(plain, 6, x)), 1 - 1e-5) << "x " << x;
        EXPECT_LT(std::abs(step_value(rotated, 6, x)), 0.99) << "x " << x;
      }
      for (double x = -0.5; x <= 0; x += 0.05)
        EXPECT_LT(std::abs(step_value(rotated, 6, x) - target(1, s, x)), 1e-5) << "x " << x;
    }
  }
}

}  // namespace
}  // namespace pemarch
