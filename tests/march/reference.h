// Double-precision reference for the march tests: a small layered medium,
// the finite-element matrices k_ref^2 (M + c X) assembled straight from it,
// and a dense solve of one rational term with the boundary values held fixed.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "state/model_state.h"

namespace pemarch::testing {

using cd = std::complex<double>;

// A water column over a denser, attenuating bottom, with every coefficient
// varying a little from point to point so that no term cancels by symmetry.
struct Scenario {
  Grid grid;
  Medium medium;
  int bottom_index = 0;
};

inline void make_scenario(Scenario& s, int n_depth, int bottom_index) {
  s.grid.n_depth = n_depth;
  s.grid.depth_step = 2.0f;
  s.grid.k_ref = 0.42f;
  s.grid.pi = 3.14159274f;
  s.bottom_index = bottom_index;
  for (int i = 1; i <= n_depth + 2; ++i) {
    s.medium.scale_water(i) = Real(1.0 + 0.01 * i);
    s.medium.wavenum_sq_water(i) = Real(0.01 * std::sin(double(i)));
    s.medium.rho_bottom(i) = Real(1.8 + 0.05 * i);
    s.medium.scale_bottom(i) = Real(1.3 + 0.02 * i);
    s.medium.wavenum_sq_bottom(i) = Complex(Real(-0.05 + 0.002 * i), Real(0.004));
  }
}

// Rows 1..n_depth+2 (rows 2..n_depth+1 filled) of a tridiagonal matrix.
struct Tridiagonal {
  std::vector<cd> lower, diag, upper;
};

// k_ref^2 (mass matrix + c X) for the medium: linear elements, flux
// coefficient averaged over each interval, wavenumber term in twelfths.
inline Tridiagonal assemble(const Scenario& s, cd c) {
  const int n = s.grid.n_depth;
  const double h = s.grid.depth_step, k_sq = double(s.grid.k_ref) * s.grid.k_ref;
  std::vector<double> d1(n + 3), d2(n + 3), d3(n + 3);
  std::vector<cd> q(n + 3);
  for (int i = 1; i <= n + 2; ++i) {
    if (i <= s.bottom_index) {
      d1[i] = 1.0 / s.medium.scale_water(i);
      d2[i] = 1.0;
      d3[i] = s.medium.scale_water(i);
      q[i] = s.medium.wavenum_sq_water(i);
    } else {
      const int j = i - s.bottom_index;
      d1[i] = s.medium.rho_bottom(j) / double(s.medium.scale_bottom(j));
      d2[i] = 1.0 / s.medium.rho_bottom(j);
      d3[i] = s.medium.scale_bottom(j);
      q[i] = cd(s.medium.wavenum_sq_bottom(j));
    }
  }
  Tridiagonal m{std::vector<cd>(n + 3), std::vector<cd>(n + 3), std::vector<cd>(n + 3)};
  for (int k = 2; k <= n + 1; ++k) {
    const double f = 0.5 / (h * h) * d1[k];
    const cd x_lower = f * (d2[k - 1] + d2[k]) * d3[k - 1] + (q[k - 1] + q[k]) / 12.0;
    const cd x_diag = -f * (d2[k - 1] + 2 * d2[k] + d2[k + 1]) * d3[k] +
                      (q[k - 1] + 6.0 * q[k] + q[k + 1]) / 12.0;
    const cd x_upper = f * (d2[k] + d2[k + 1]) * d3[k + 1] + (q[k] + q[k + 1]) / 12.0;
    m.lower[k] = k_sq / 6 + c * x_lower;
    m.diag[k] = 2 * k_sq / 3 + c * x_diag;
    m.upper[k] = k_sq / 6 + c * x_upper;
  }
  return m;
}

// Solves a x = b by Gaussian elimination with partial pivoting (a is n x n, row-major).
inline std::vector<cd> dense_solve(std::vector<cd> a, std::vector<cd> b) {
  const int n = int(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(a[r * n + c]) > std::abs(a[p * n + c])) p = r;
    for (int j = 0; j < n; ++j) std::swap(a[c * n + j], a[p * n + j]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      const cd f = a[r * n + c] / a[c * n + c];
      for (int j = c; j < n; ++j) a[r * n + j] -= f * a[c * n + j];
      b[r] -= f * b[c];
    }
  }
  std::vector<cd> x(n);
  for (int r = n - 1; r >= 0; --r) {
    cd sum = b[r];
    for (int j = r + 1; j < n; ++j) sum -= a[r * n + j] * x[j];
    x[r] = sum / a[r * n + r];
  }
  return x;
}

// One term on u (entries 1..n_depth+2): u <- I^-1 E u on the interior points.
// The boundary values stay fixed: both enter the explicit product, and the
// deepest one also the implicit row n_depth+1 (moved to the right-hand side);
// the surface value has no implicit coupling.
inline void apply_term(const Tridiagonal& e, const Tridiagonal& imp, std::vector<cd>& u) {
  const int n = int(u.size()) - 3;
  std::vector<cd> a(std::size_t(n) * n), b(n);
  for (int k = 2; k <= n + 1; ++k) {
    const int r = k - 2;
    b[r] = e.lower[k] * u[k - 1] + e.diag[k] * u[k] + e.upper[k] * u[k + 1];
    if (k > 2) a[r * n + r - 1] = imp.lower[k];
    a[r * n + r] = imp.diag[k];
    if (k < n + 1) a[r * n + r + 1] = imp.upper[k];
  }
  b[n - 1] -= imp.upper[n + 1] * u[n + 2];
  const std::vector<cd> x = dense_solve(a, b);
  for (int k = 2; k <= n + 1; ++k) u[k] = x[k - 2];
}

// The largest modulus of entries 1..size-1 (entry 0 is unused).
inline double max_abs(const std::vector<cd>& u) {
  double m = 0;
  for (std::size_t i = 1; i < u.size(); ++i) m = std::max(m, std::abs(u[i]));
  return m;
}

}  // namespace pemarch::testing
