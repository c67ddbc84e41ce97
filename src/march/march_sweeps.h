// The two sweeps of one march step, the form march_step runs: per term the
// explicit product fused into the forward substitution, then the back
// substitution, both recurrences carried in registers.  Shared by
// march_step.cpp and the benchmarks' recurrence bound, which runs the same
// loops without the offsets (`offsets` false).  Internal to src/march and
// bench/.
#pragma once

#include <cmath>

#include "march/march.h"
#include "state/grid_rules.h"

namespace pemarch::sweeps {

constexpr Real eps = Real(march_guard);

// Row i of the explicit product, b = lower u0 + diag u1 + upper u2, plus the
// product's offset.
template <bool fused, bool offsets = true>
[[gnu::always_inline]] inline Complex row_product(const Complex& lo, const Complex& di,
                                                  const Complex& up, Real u0r, Real u0i, Real u1r,
                                                  Real u1i, Real u2r, Real u2i) {
  Real br, bi;
  if constexpr (fused) {
    br = lo.real() * u0r;
    br = std::fma(-lo.imag(), u0i, br);
    br = std::fma(di.real(), u1r, br);
    br = std::fma(-di.imag(), u1i, br);
    br = std::fma(up.real(), u2r, br);
    br = std::fma(-up.imag(), u2i, br);
    bi = lo.real() * u0i;
    bi = std::fma(lo.imag(), u0r, bi);
    bi = std::fma(di.real(), u1i, bi);
    bi = std::fma(di.imag(), u1r, bi);
    bi = std::fma(up.real(), u2i, bi);
    bi = std::fma(up.imag(), u2r, bi);
  } else {
    // The literal form's operations, in its order.
    br = lo.real() * u0r - lo.imag() * u0i + (di.real() * u1r - di.imag() * u1i) +
         (up.real() * u2r - up.imag() * u2i);
    bi = lo.real() * u0i + lo.imag() * u0r + (di.real() * u1i + di.imag() * u1r) +
         (up.real() * u2i + up.imag() * u2r);
  }
  if constexpr (offsets) br = br + eps;
  return Complex(br, bi);
}

// One substitution step, c + eps - a x, with x the previous value of the
// recurrence; its latency is the bound of the whole step.
template <bool fused, bool offsets = true>
[[gnu::always_inline]] inline void substitute(const Complex& c, const Complex& a, Real& xr,
                                              Real& xi) {
  const Real cr = offsets ? c.real() + eps : c.real(), ci = c.imag();
  Real nr, ni;
  if constexpr (fused) {
    // Two dependent multiply-adds per part, the product with x's own part last.
    nr = std::fma(-a.real(), xr, std::fma(a.imag(), xi, cr));
    ni = std::fma(-a.imag(), xr, std::fma(-a.real(), xi, ci));
  } else {
    nr = cr - (a.real() * xr - a.imag() * xi);
    ni = ci - (a.real() * xi + a.imag() * xr);
  }
  xr = nr;
  xi = ni;
}

template <bool fused, bool offsets = true>
[[gnu::always_inline]] inline void two_sweep_step(int n_depth, int np, const Operators& ops,
                                                  Field& field) {
  if (n_depth < 1) return;
  // Arrays addressed from their first entry: index i holds grid point / row i+1.
  Complex* __restrict u = field.field.data();
  Complex* __restrict w = field.field_work.data();
  const int first = 1;       // row 2
  const int last = n_depth;  // row n_depth+1

  for (int l = 1; l <= np; ++l) {
    const Complex* __restrict rl = ops.rhs_lower.column(l);
    const Complex* __restrict rd = ops.rhs_diag.column(l);
    const Complex* __restrict ru = ops.rhs_upper.column(l);
    const Complex* __restrict ll = ops.lhs_lower.column(l);
    const Complex* __restrict lu = ops.lhs_upper.column(l);

    // Forward sweep: b = E u row by row (E already divided by the pivots),
    // and at once y(k) = b(k) - lower(k) y(k-1).  Row 2 has no predecessor.
    Real u0r = u[first - 1].real(), u0i = u[first - 1].imag();
    Real u1r = u[first].real(), u1i = u[first].imag();
    Real u2r = u[first + 1].real(), u2i = u[first + 1].imag();
    const Complex b2 =
        row_product<fused, offsets>(rl[first], rd[first], ru[first], u0r, u0i, u1r, u1i, u2r, u2i);
    Real yr = b2.real(), yi = b2.imag();
    w[first] = b2;
    for (int i = first + 1; i <= last; ++i) {
      u0r = u1r;
      u0i = u1i;
      u1r = u2r;
      u1i = u2i;
      u2r = u[i + 1].real();
      u2i = u[i + 1].imag();
      const Complex b =
          row_product<fused, offsets>(rl[i], rd[i], ru[i], u0r, u0i, u1r, u1i, u2r, u2i);
      substitute<fused, offsets>(b, ll[i], yr, yi);
      w[i] = Complex(yr, yi);
    }

    // Backward sweep: u(k) = y(k) - upper(k) u(k+1), from the fixed deepest point up.
    Real xr = u[last + 1].real(), xi = u[last + 1].imag();
    for (int i = last; i >= first; --i) {
      substitute<fused, offsets>(w[i], lu[i], xr, xi);
      u[i] = Complex(xr, xi);
    }
  }
}

}  // namespace pemarch::sweeps
