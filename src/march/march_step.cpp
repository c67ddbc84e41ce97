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
#include "march/march.h"
#include "march/march_sweeps.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

constexpr Real eps = Real(march_guard);

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("arch=x86-64-v3")]] void march_step_fma(int n_depth, int np, const Operators& ops,
                                                      Field& field) {
  sweeps::two_sweep_step<true>(n_depth, np, ops, field);
}

#endif

// Set once, before the first step of a run (and before any thread starts).
bool portable_selected = false;

}  // namespace

void select_portable_arithmetic(bool portable) { portable_selected = portable; }

bool machine_has_fma() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool fused_arithmetic() { return !portable_selected && machine_has_fma(); }

void march_step_portable(int n_depth, int np, const Operators& ops, Field& field) {
  sweeps::two_sweep_step<false>(n_depth, np, ops, field);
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
