// Roots of a complex polynomial: Laguerre's iteration with deflation while the
// degree is three or more, the quadratic formula for the last two roots.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/messages.h"
#include "io/run_end.h"
#include "rational/rational.h"

namespace pemarch {

namespace {

// Capacity of the derivative tables of one Laguerre search (degree at most this).
constexpr int derivative_capacity = 50;
// |P(z)| below this is taken as a root.
constexpr double root_value = 1e-20;
// A search that gets to this step has not converged.
constexpr int iteration_limit = 100;
// The steps of iterations 10, 19, 28, ... are turned by a quarter turn (same
// length), which breaks the cycles the iteration can fall into.
constexpr int turn_period = 10;

// Tolerance and step limit of the search from 0, and of the polishing run
// that follows it on the same polynomial.
constexpr double search_tol = 1e-12;
constexpr int search_steps = 1000;
constexpr double polish_tol = 0;
constexpr int polish_steps = 5;

double modulus(const cdouble& z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

// a/b by the textbook quotient: multiply by the conjugate, divide by |b|^2.
cdouble quotient(const cdouble& a, const cdouble& b) {
  double d = b.real() * b.real() + b.imag() * b.imag();
  return {(a.real() * b.real() + a.imag() * b.imag()) / d,
          (a.imag() * b.real() - a.real() * b.imag()) / d};
}

[[noreturn]] void report_non_convergence() {
  refuse(MessageId::laguerre_not_converging, {});
}

}  // namespace

void laguerre_root(const cdouble* c, int n, cdouble& z, double root_tol, int max_iter) {
  if (n < 1) return;
  if (n > derivative_capacity) internal_error("a polynomial degree above the root tables");
  // Coefficients of P' and P'', ascending powers; entry k - 1 is coefficient k.
  // One pair per thread, kept only to spare clearing them on every call.
  thread_local cdouble deriv1_coef[derivative_capacity];
  thread_local cdouble deriv2_coef[derivative_capacity];
  for (int k = 1; k <= n; ++k) deriv1_coef[k - 1] = static_cast<double>(k) * c[k];
  for (int k = 1; k <= n - 1; ++k) deriv2_coef[k - 1] = static_cast<double>(k) * deriv1_coef[k];

  const double degree = n;
  int iterations = 0;
  int turns = 0;
  for (;;) {
    cdouble p = c[n];
    for (int k = n; k >= 1; --k) p = p * z + c[k - 1];
    if (modulus(p) < root_value) return;
    cdouble dp = deriv1_coef[n - 1];
    for (int k = n - 1; k >= 1; --k) dp = dp * z + deriv1_coef[k - 1];
    cdouble ddp = 0;
    if (n >= 2) {
      ddp = deriv2_coef[n - 2];
      for (int k = n - 2; k >= 1; --k) ddp = ddp * z + deriv2_coef[k - 1];
    }

    cdouble g = quotient(dp, p);
    cdouble h = g * g - quotient(ddp, p);
    cdouble s = std::sqrt((degree - 1) * (degree * h - g * g));
    // The larger denominator gives the smaller step; ties and moduli that
    // cannot be compared take G - S.
    cdouble plus = g + s;
    cdouble minus = g - s;
    cdouble denom = modulus(plus) > modulus(minus) ? plus : minus;
    // Both zero: P' and P'' vanish with P, the step is undefined.
    if (!(modulus(denom) > 0)) report_non_convergence();
    cdouble dz = quotient(cdouble(-degree, 0), denom);

    ++iterations;
    ++turns;
    if (turns == turn_period) {
      dz = dz * cdouble(0, 1);
      turns = 1;
    }
    z = z + dz;
    // Checked before the tolerance: the last allowed step ends the run even
    // when it is small enough.
    if (iterations == iteration_limit) report_non_convergence();
    if (modulus(dz) <= root_tol) return;
    if (iterations >= max_iter) return;
  }
}

void polynomial_roots(cdouble* c, int n, cdouble* roots) {
  if (n < 1) return;
  if (n == 1) {
    roots[0] = quotient(-c[0], c[1]);
    return;
  }
  // One root at a time from 0, polished, stored from the top slot down and
  // divided out; the quotient keeps the leading coefficient.
  for (int m = n; m >= 3; --m) {
    cdouble z = 0;
    laguerre_root(c, m, z, search_tol, search_steps);
    laguerre_root(c, m, z, polish_tol, polish_steps);
    roots[m - 1] = z;
    for (int k = m; k >= 1; --k) c[k - 1] = c[k - 1] + z * c[k];
    for (int k = 1; k <= m; ++k) c[k - 1] = c[k];
  }
  // The last two roots: slot 1 with -sqrt(D), slot 2 with +sqrt(D).
  const cdouble a = c[2];
  const cdouble b = c[1];
  const cdouble e = c[0];
  cdouble disc = b * b - 4.0 * a * e;
  cdouble s = std::sqrt(disc);
  roots[0] = quotient((-b - s) * 0.5, a);
  roots[1] = quotient((-b + s) * 0.5, a);
}

}  // namespace pemarch
