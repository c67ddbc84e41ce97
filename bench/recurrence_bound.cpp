// The recurrence-bound reference: two sweeps per term, plain arithmetic.  It
// carries the same instruction-set clones as the march step, so that the ratio
// of the two measures the march's own overhead, not the instruction set.
#include "recurrence_bound.h"

namespace pemarch::bench {

__attribute__((target_clones("arch=x86-64-v3", "default"))) void recurrence_bound(
    int n_depth, int np, const Operators& ops, Field& field) {
  Complex* u = field.field.data();
  Complex* w = field.field_work.data();
  for (int l = 1; l <= np; ++l) {
    const Complex* rl = ops.rhs_lower.column(l);
    const Complex* rd = ops.rhs_diag.column(l);
    const Complex* ru = ops.rhs_upper.column(l);
    const Complex* ll = ops.lhs_lower.column(l);
    const Complex* lu = ops.lhs_upper.column(l);
    Real yr = 0, yi = 0;
    for (int i = 1; i <= n_depth; ++i) {
      const Real br = rl[i].real() * u[i - 1].real() - rl[i].imag() * u[i - 1].imag() +
                      rd[i].real() * u[i].real() - rd[i].imag() * u[i].imag() +
                      ru[i].real() * u[i + 1].real() - ru[i].imag() * u[i + 1].imag();
      const Real bi = rl[i].real() * u[i - 1].imag() + rl[i].imag() * u[i - 1].real() +
                      rd[i].real() * u[i].imag() + rd[i].imag() * u[i].real() +
                      ru[i].real() * u[i + 1].imag() + ru[i].imag() * u[i + 1].real();
      const Real nr = br - (ll[i].real() * yr - ll[i].imag() * yi);
      const Real ni = bi - (ll[i].real() * yi + ll[i].imag() * yr);
      yr = nr;
      yi = ni;
      w[i] = Complex(yr, yi);
    }
    Real xr = u[n_depth + 1].real(), xi = u[n_depth + 1].imag();
    for (int i = n_depth; i >= 1; --i) {
      const Real nr = w[i].real() - (lu[i].real() * xr - lu[i].imag() * xi);
      const Real ni = w[i].imag() - (lu[i].real() * xi + lu[i].imag() * xr);
      xr = nr;
      xi = ni;
      u[i] = Complex(xr, xi);
    }
  }
}

}  // namespace pemarch::bench
