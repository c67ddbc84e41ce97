// One range step of the march: for every rational term, the explicit
// tridiagonal product and the implicit tridiagonal solve.
//
// The matrices are in the normalised form build_operators leaves: every row
// is already divided by its elimination pivot, so the step is multiplications
// and additions only.  Boundary points 1 and n_depth+2 enter rows 2 and
// n_depth+1 but are never written.  A tiny constant is added to the real part
// of every value each pass produces, which keeps a vanishing field away from
// subnormal numbers.
//
// The step is bound by the two recurrences of each term (forward and back
// substitution), whose latency no reordering removes.  march_step therefore
// runs each term in two sweeps: the explicit product is fused into the
// forward substitution, where it fills the gaps of the recurrence, and both
// recurrences carry their previous value in registers.  march_step_reference
// is the literal three-pass form that it is tested against.
//
// The library is built with -ffp-contract=off, so every fused multiply-add is
// one the source writes (std::fma): the bits are the source's, not a
// compiler's choice.  The fused form runs where the machine has FMA, unless
// the portable arithmetic is selected.
#include <cmath>

#include "march/march.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

constexpr Real eps = Real(march_guard);

// Row i of the explicit product, b = lower u0 + diag u1 + upper u2, plus the
// product's offset.
template <bool fused>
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
  return Complex(br + eps, bi);
}

// One substitution step, c + eps - a x, with x the previous value of the
// recurrence; its latency is the bound of the whole step.
template <bool fused>
[[gnu::always_inline]] inline void substitute(const Complex& c, const Complex& a, Real& xr,
                                              Real& xi) {
  const Real cr = c.real() + eps, ci = c.imag();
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

template <bool fused>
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
        row_product<fused>(rl[first], rd[first], ru[first], u0r, u0i, u1r, u1i, u2r, u2i);
    Real yr = b2.real(), yi = b2.imag();
    w[first] = b2;
    for (int i = first + 1; i <= last; ++i) {
      u0r = u1r;
      u0i = u1i;
      u1r = u2r;
      u1i = u2i;
      u2r = u[i + 1].real();
      u2i = u[i + 1].imag();
      const Complex b = row_product<fused>(rl[i], rd[i], ru[i], u0r, u0i, u1r, u1i, u2r, u2i);
      substitute<fused>(b, ll[i], yr, yi);
      w[i] = Complex(yr, yi);
    }

    // Backward sweep: u(k) = y(k) - upper(k) u(k+1), from the fixed deepest point up.
    Real xr = u[last + 1].real(), xi = u[last + 1].imag();
    for (int i = last; i >= first; --i) {
      substitute<fused>(w[i], lu[i], xr, xi);
      u[i] = Complex(xr, xi);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("arch=x86-64-v3")]] void march_step_fma(int n_depth, int np, const Operators& ops,
                                                      Field& field) {
  two_sweep_step<true>(n_depth, np, ops, field);
}

bool machine_fuses() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
#else
bool machine_fuses() { return false; }
#endif

// Set once, before the first step of a run (and before any thread starts).
bool portable_selected = false;

}  // namespace

void select_portable_arithmetic(bool portable) { portable_selected = portable; }

bool fused_arithmetic() { return !portable_selected && machine_fuses(); }

void march_step_portable(int n_depth, int np, const Operators& ops, Field& field) {
  two_sweep_step<false>(n_depth, np, ops, field);
}

void march_step_fused(int n_depth, int np, const Operators& ops, Field& field) {
#if defined(__x86_64__) && defined(__GNUC__)
  march_step_fma(n_depth, np, ops, field);
#else
  march_step_portable(n_depth, np, ops, field);
#endif
}

void march_step(int n_depth, int np, const Operators& ops, Field& field) {
  if (fused_arithmetic()) {
    march_step_fused(n_depth, np, ops, field);
    return;
  }
  march_step_portable(n_depth, np, ops, field);
}

void march_step_reference(int n_depth, int np, const Operators& ops, Field& field) {
  constexpr Real eps = march_guard;
  // Arrays addressed from their first entry: index i holds grid point / row i+1.
  Complex* u = field.field.data();
  Complex* w = field.field_work.data();
  const int first = 1;       // row 2
  const int last = n_depth;  // row n_depth+1

  for (int l = 1; l <= np; ++l) {
    const Complex* rl = ops.rhs_lower.column(l);
    const Complex* rd = ops.rhs_diag.column(l);
    const Complex* ru = ops.rhs_upper.column(l);
    const Complex* ll = ops.lhs_lower.column(l);
    const Complex* lu = ops.lhs_upper.column(l);

    // Explicit product b = E u, each row already divided by its pivot.
    for (int i = first; i <= last; ++i) {
      const Real re = rl[i].real() * u[i - 1].real() - rl[i].imag() * u[i - 1].imag() +
                      (rd[i].real() * u[i].real() - rd[i].imag() * u[i].imag()) +
                      (ru[i].real() * u[i + 1].real() - ru[i].imag() * u[i + 1].imag());
      const Real im = rl[i].real() * u[i - 1].imag() + rl[i].imag() * u[i - 1].real() +
                      (rd[i].real() * u[i].imag() + rd[i].imag() * u[i].real()) +
                      (ru[i].real() * u[i + 1].imag() + ru[i].imag() * u[i + 1].real());
      w[i] = Complex(re + eps, im);
    }

    // Forward substitution with the unit lower factor: y(k) = b(k) - lower(k) y(k-1);
    // row 2 has no predecessor.
    for (int i = first + 1; i <= last; ++i) {
      const Real re =
          w[i].real() + eps - (ll[i].real() * w[i - 1].real() - ll[i].imag() * w[i - 1].imag());
      const Real im =
          w[i].imag() - (ll[i].real() * w[i - 1].imag() + ll[i].imag() * w[i - 1].real());
      w[i] = Complex(re, im);
    }

    // Back substitution with the unit upper factor: u(k) = y(k) - upper(k) u(k+1),
    // starting against the fixed value of the deepest point.
    for (int i = last; i >= first; --i) {
      const Real re =
          w[i].real() + eps - (lu[i].real() * u[i + 1].real() - lu[i].imag() * u[i + 1].imag());
      const Real im =
          w[i].imag() - (lu[i].real() * u[i + 1].imag() + lu[i].imag() * u[i + 1].real());
      u[i] = Complex(re, im);
    }
  }
}

}  // namespace pemarch
