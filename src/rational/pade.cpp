// Coefficients of the rational approximation of one range step (or of the
// starting operator): the [np/np] Pade approximant of the target function,
// optionally with its numerator forced to vanish at x = -3 and x = -1.5,
// factored into first-order terms through the roots of both polynomials.
//
// The target is g(x) = (1 - nu x)^2 (1 + x)^alpha exp(i sigma (sqrt(1 + x) - 1)),
// sigma = k_ref dr; its Taylor coefficients come from g = exp(s), the
// derivatives of s being known in closed form.  All work is in double
// precision; only the factor coefficients are rounded to the state's precision.
//
// The rotated approximant (after Milinazzo, Zala and Brooke, J. Acoust. Soc.
// Am. 101, 1997) is made in y = e^(-i theta) (1 + x) - 1, so that
// sqrt(1 + x) = e^(i theta/2) sqrt(1 + y): the branch cut y < -1 is the ray
// from x = -1 at angle theta below the negative real axis, and the rational
// function, analytic off its poles, no longer has to be unitary on the whole
// real axis.  It then damps the evanescent waves (x < -1) instead of keeping
// them at |R| = 1.  Its roots in y map back to roots in x; that leaves a
// constant factor, R(0), which the march cannot apply, so the last matching
// condition (order 2 np) is traded for R(0) = g(0) = 1: the field of a
// horizontal wave is then carried exactly, and the factors (1 + num x) /
// (1 + den x) represent R with nothing left over.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "io/messages.h"
#include "io/run_end.h"
#include "rational/rational.h"

namespace pemarch {

namespace {

// Capacity of every work table (orders up to 2 np, np <= mp).
constexpr int work_capacity = 40;

// Points of the negative real axis where the numerator is forced to vanish:
// there the exact propagator decays, so R must not amplify.
constexpr double first_constraint_point = -3.0;
constexpr double second_constraint_point = -1.5;

// Target family: the one-step propagator, and the self-starter operator.
constexpr double propagator_nu = 0, propagator_alpha = 0;
constexpr double starter_nu = 1, starter_alpha = -0.25;

[[noreturn]] void report_singular(Real dr, int np) {
  refuse(MessageId::singular_pade, {static_cast<float>(dr), np});
}

// Factor coefficients of 1 + coef(1) x + ... + coef(np) x^np = prod (1 - x/r_l)
// = prod (1 + f_l x): f_l = -1/r_l, by the textbook quotient (-1, 0)/r_l.
// poly (np + 1 entries) is consumed.  False when the polynomial has no full
// set of finite nonzero roots.
// With a rotation e = e^(i theta), poly is a polynomial in y and its roots map
// to the roots x = e (1 + y) - 1 of the same factors in x.
bool factor_coefficients(cdouble* poly, int np, cdouble* roots, Column<Complex>& factors,
                         const cdouble* rotation = nullptr) {
  const cdouble& lead = poly[np];
  if (lead.real() == 0 && lead.imag() == 0) return false;
  polynomial_roots(poly, np, roots);
  for (int l = 1; l <= np; ++l) {
    if (rotation) roots[l - 1] = *rotation * (1.0 + roots[l - 1]) - 1.0;
    const cdouble& r = roots[l - 1];
    double d = r.real() * r.real() + r.imag() * r.imag();
    if (d == 0) return false;
    factors(l) = Complex(static_cast<Real>(-r.real() / d), static_cast<Real>(r.imag() / d));
  }
  return true;
}

// The rotated target in y: with e = e^(i theta), 1 + x = e (1 + y), and
// 1 - nu x = a (1 - mu y) for a = 1 + nu - nu e, mu = nu e / a, its exponent is
//   s(y) = i sigma (e^(i theta/2) sqrt(1+y) - 1) + alpha ln(1+y) + i alpha theta
//          + 2 ln a + 2 ln(1 - mu y).
// Fills target_derivs(k+1), k = 0..n, with the derivatives at 0 of
// exp(s(y) - s(0)), as propagator_derivatives does for the plain target, and
// returns exp(s(0)), the target's value at y = 0.
cdouble rotated_derivatives(int n, double sigma, double alpha, double nu, double theta,
                            cdouble* target_derivs, cdouble* phase_derivs, cdouble* power_derivs,
                            cdouble* square_derivs, const double* binom_table) {
  const cdouble e = std::polar(1.0, theta), half_turn = std::polar(1.0, 0.5 * theta);
  const cdouble a = 1.0 + nu - nu * e;
  const cdouble mu = nu * e / a;
  phase_derivs[0] = cdouble(0, 0.5 * sigma) * half_turn;
  power_derivs[0] = cdouble(alpha, 0);
  square_derivs[0] = -2.0 * mu;
  for (int j = 2; j <= n; ++j) {
    phase_derivs[j - 1] = phase_derivs[j - 2] * (1.5 - j);
    power_derivs[j - 1] = power_derivs[j - 2] * static_cast<double>(1 - j);
    square_derivs[j - 1] = square_derivs[j - 2] * mu * static_cast<double>(j - 1);
  }
  auto s = [&](int k) { return phase_derivs[k - 1] + power_derivs[k - 1] + square_derivs[k - 1]; };
  target_derivs[0] = 1;
  target_derivs[1] = s(1);
  for (int i = 2; i <= n; ++i) {
    cdouble sum = s(i);
    for (int k = 1; k <= i - 1; ++k)
      sum += binom_table[(k - 1) * work_capacity + (i - 1)] * s(k) * target_derivs[i - k];
    target_derivs[i] = sum;
  }
  return std::exp(cdouble(0, sigma) * (half_turn - 1.0) + cdouble(0, alpha * theta)) * a * a;
}

}  // namespace

void propagator_derivatives(int capacity, int n, double sigma, double alpha, cdouble* target_derivs,
                            cdouble* phase_derivs, cdouble* power_derivs, cdouble* square_derivs,
                            const double* binom_table, double nu) {
  auto binom = [binom_table, capacity](int i, int j) {
    return binom_table[static_cast<std::ptrdiff_t>(j - 1) * capacity + (i - 1)];
  };
  // k-th derivatives at 0 of i sigma (sqrt(1+x) - 1), alpha ln(1+x) and 2 ln(1 - nu x).
  phase_derivs[0] = cdouble(0, 0.5 * sigma);
  power_derivs[0] = cdouble(alpha, 0);
  square_derivs[0] = cdouble(-2 * nu, 0);
  for (int j = 2; j <= n; ++j) {
    phase_derivs[j - 1] = phase_derivs[j - 2] * (1.5 - j);
    power_derivs[j - 1] = power_derivs[j - 2] * static_cast<double>(1 - j);
    square_derivs[j - 1] = square_derivs[j - 2] * nu * static_cast<double>(j - 1);
  }
  auto s = [&](int k) { return phase_derivs[k - 1] + power_derivs[k - 1] + square_derivs[k - 1]; };
  // g = exp(s): g^(i) = sum over k = 1..i of C(i-1, k-1) s^(k) g^(i-k), with g(0) = 1.
  target_derivs[0] = 1;
  target_derivs[1] = s(1);
  for (int i = 2; i <= n; ++i) {
    cdouble sum = s(i);
    for (int k = 1; k <= i - 1; ++k) sum = sum + binom(i, k) * s(k) * target_derivs[i - k];
    target_derivs[i] = sum;
  }
}

void pade_coefficients(int np, int n_constraints, double rotation_deg, RationalKind kind,
                       Real k_ref, Real dr, PadeTerms& pade) {
  if (np < 1) return;
  if (np > mp) internal_error("more rational terms than the coefficient tables hold");
  const double sigma = static_cast<double>(k_ref) * static_cast<double>(dr);
  const int n = 2 * np;
  const bool propagator = kind == RationalKind::propagator;
  const bool rotated = rotation_deg != 0;
  const double theta = rotation_deg * (std::numbers::pi / 180);
  const double nu = propagator ? propagator_nu : starter_nu;
  const double alpha = propagator ? propagator_alpha : starter_alpha;

  // Work tables, 1-based in the comments: entry i is at index i - 1, matrix
  // entry (i, j) at (j - 1) * work_capacity + i - 1.  One set per thread,
  // kept between calls only to spare clearing them (a complex array is
  // zeroed on creation): every entry a call reads, it first writes.
  thread_local double fact_table[work_capacity];
  thread_local double binom_table[work_capacity * work_capacity];
  thread_local cdouble pade_system[work_capacity * work_capacity];
  thread_local cdouble pade_rhs[work_capacity];
  thread_local cdouble target_derivs[work_capacity];
  thread_local cdouble phase_derivs[work_capacity];
  thread_local cdouble power_derivs[work_capacity];
  thread_local cdouble square_derivs[work_capacity];
  thread_local cdouble poly_work[work_capacity];
  thread_local cdouble root_work[work_capacity];
  auto binom = [](int i, int j) -> double& {
    return binom_table[(j - 1) * work_capacity + (i - 1)];
  };
  auto system = [](int i, int j) -> cdouble& {
    return pade_system[(j - 1) * work_capacity + (i - 1)];
  };

  fact_table[0] = 1;
  for (int i = 2; i <= n; ++i) fact_table[i - 1] = fact_table[i - 2] * i;
  // binom(i, j) = C(i-1, j-1) by Pascal's rule.
  for (int i = 1; i <= n + 1; ++i) {
    binom(i, 1) = 1;
    binom(i, i) = 1;
  }
  for (int i = 3; i <= n + 1; ++i) {
    for (int j = 2; j <= i - 1; ++j) binom(i, j) = binom(i - 1, j - 1) + binom(i - 1, j);
  }

  // The target's value at the expansion point (1 unless rotated).
  cdouble target_value = 1;
  if (rotated) {
    target_value = rotated_derivatives(n, sigma, alpha, nu, theta, target_derivs, phase_derivs,
                                       power_derivs, square_derivs, binom_table);
  } else {
    propagator_derivatives(work_capacity, n, sigma, alpha, target_derivs, phase_derivs,
                           power_derivs, square_derivs, binom_table, nu);
  }

  // Unknowns interleaved: p_k at 2k - 1, q_k at 2k.  Row i: the i-th
  // derivative at 0 of g Q - P vanishes,
  //   i! p_i - sum over j = 1..min(i, np) of C(i, j) j! g^(i-j)(0) q_j = g^(i)(0).
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) system(i, j) = 0;
  }
  for (int i = 1; i <= n; ++i) {
    pade_rhs[i - 1] = target_derivs[i];
    if (2 * i - 1 <= n) system(i, 2 * i - 1) = fact_table[i - 1];
    for (int j = 1; j <= i && 2 * j <= n; ++j) {
      system(i, 2 * j) = -(binom(i + 1, j + 1) * fact_table[j - 1]) * target_derivs[i - j];
    }
  }

  // The constraints P(point) = 0 take the places of the two highest orders.
  auto constrain = [&](int row, double point) {
    const cdouble base(point, 0);
    cdouble power = base;
    for (int k = 1; k <= np; ++k) {
      system(row, 2 * k - 1) = power;
      system(row, 2 * k) = 0;
      power = power * base;
    }
    pade_rhs[row - 1] = -1;
  };
  if (rotated) {
    // R = target_value P(y) / Q(y) equals g = 1 at x = 0, y0 = e^(-i theta) - 1:
    // target_value P(y0) - Q(y0) = 0, in place of the order 2 np.
    const cdouble y0 = std::polar(1.0, -theta) - 1.0;
    cdouble power = y0;
    for (int k = 1; k <= np; ++k) {
      system(n, 2 * k - 1) = target_value * power;
      system(n, 2 * k) = -power;
      power = power * y0;
    }
    pade_rhs[n - 1] = 1.0 - target_value;
  } else {
    if (n_constraints >= 1) constrain(n, first_constraint_point);
    if (n_constraints >= 2) constrain(n - 1, second_constraint_point);
  }

  // Singular for np = 1 with two constraints (no row holds q_1) and for a
  // zero step of the propagator (g is constant, the high orders say nothing).
  if (!solve_complex_system(work_capacity, n, pade_system, pade_rhs)) report_singular(dr, np);

  const cdouble turn = std::polar(1.0, theta);
  const cdouble* rotation = rotated ? &turn : nullptr;
  poly_work[0] = 1;
  for (int k = 1; k <= np; ++k) poly_work[k] = pade_rhs[2 * k - 2];
  if (!factor_coefficients(poly_work, np, root_work, pade.pade_num, rotation))
    report_singular(dr, np);
  poly_work[0] = 1;
  for (int k = 1; k <= np; ++k) poly_work[k] = pade_rhs[2 * k - 1];
  if (!factor_coefficients(poly_work, np, root_work, pade.pade_den, rotation))
    report_singular(dr, np);
}

}  // namespace pemarch
