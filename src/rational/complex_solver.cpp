// Dense complex linear solver for the small systems of the rational
// approximation: Gaussian elimination with row pivoting, in place.
#include <cmath>
#include <cstddef>
#include <utility>

#include "rational/rational.h"

namespace pemarch {

namespace {

// |z| as the square root of the sum of squares (no scaling: the entries here
// are moderate and the pivot choice must not depend on hypot's rounding).
double modulus(const cdouble& z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

// 1/z by the textbook quotient (1, 0)/z: multiply by the conjugate, divide by |z|^2.
cdouble reciprocal(const cdouble& z, double squared_modulus) {
  return {(1.0 * z.real() + 0.0 * z.imag()) / squared_modulus,
          (0.0 * z.real() - 1.0 * z.imag()) / squared_modulus};
}

}  // namespace

void swap_pivot_row(int m, int n, int k, cdouble* a, cdouble* b) {
  auto at = [a, m](int i, int j) -> cdouble& {
    return a[static_cast<std::ptrdiff_t>(j - 1) * m + (i - 1)];
  };
  // Strictly larger moduli only: among equals the topmost row stays.
  double largest = modulus(at(k, k));
  int pivot = k;
  for (int i = k + 1; i <= n; ++i) {
    double size = modulus(at(i, k));
    if (size > largest) {
      largest = size;
      pivot = i;
    }
  }
  if (pivot == k) return;
  std::swap(b[k - 1], b[pivot - 1]);
  // Columns left of k hold multipliers that are never read again.
  for (int j = k; j <= n; ++j) std::swap(at(k, j), at(pivot, j));
}

bool solve_complex_system(int m, int n, cdouble* a, cdouble* b) {
  auto at = [a, m](int i, int j) -> cdouble& {
    return a[static_cast<std::ptrdiff_t>(j - 1) * m + (i - 1)];
  };
  for (int k = 1; k <= n; ++k) {
    if (k < n) swap_pivot_row(m, n, k, a, b);
    // The pivot is kept as its reciprocal.  A pivot whose squared modulus is
    // zero (an exactly singular system, or one so nearly singular that the
    // square underflows) cannot be inverted: report it instead of dividing.
    cdouble& pivot = at(k, k);
    double squared = pivot.real() * pivot.real() + pivot.imag() * pivot.imag();
    if (squared == 0) return false;
    pivot = reciprocal(pivot, squared);
    b[k - 1] = b[k - 1] * pivot;
    if (k == n) break;
    for (int j = k + 1; j <= n; ++j) at(k, j) = at(k, j) * pivot;
    // The multiplier a(i, k) is used in place and left there.
    for (int i = k + 1; i <= n; ++i) {
      b[i - 1] = b[i - 1] - at(i, k) * b[k - 1];
      for (int j = k + 1; j <= n; ++j) at(i, j) = at(i, j) - at(i, k) * at(k, j);
    }
  }
  // Back substitution on the unit upper triangle.
  for (int k = n - 1; k >= 1; --k) {
    for (int j = k + 1; j <= n; ++j) b[k - 1] = b[k - 1] - at(k, j) * b[j - 1];
  }
  return true;
}

}  // namespace pemarch
