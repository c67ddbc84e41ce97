// The tridiagonal matrices of the rational terms and the point coefficients
// they are assembled from.
//
// The depth operator X acts on the scaled field u (pressure = dens_fac3 x u):
//   k_ref^2 X u = dens_fac1 d/dz(dens_fac2 d/dz(dens_fac3 u)) + (k^2 - k_ref^2) u.
// It is discretised with piecewise-linear elements on the uniform grid: mass
// weights 1/6, 2/3, 1/6, the flux coefficient averaged over each interval and
// the wavenumber term integrated with weights in twelfths.  Term l becomes the
// explicit matrix k_ref^2 (M + pade_num(l) X) and the implicit one
// k_ref^2 (M + pade_den(l) X).  The divisions of the tridiagonal elimination
// are done here, once per rebuild, so that the march step only multiplies.
#include "march/march.h"

namespace pemarch {

namespace {

// A complex intermediate in double precision, with the textbook product.
struct Wide {
  double re;
  double im;
};

inline Wide wide(const Complex& z) { return {double(z.real()), double(z.imag())}; }
inline Wide mul(Wide a, Wide b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex narrow(Wide z) { return Complex(Real(z.re), Real(z.im)); }

// m + c x z, with the real mass weight m adding to the real part.
inline Complex mass_plus(Real m, const Complex& c, const Complex& z) {
  Wide p = mul(wide(c), wide(z));
  return narrow({double(m) + p.re, p.im});
}

// Stored value times the double-precision reciprocal pivot.
inline Complex scaled(const Complex& z, Wide r) { return narrow(mul(wide(z), r)); }

}  // namespace

void build_operators(const Grid& grid, int np, int bottom_index, const Medium& medium,
                     const PadeTerms& pade, Operators& ops) {
  const int n_depth = grid.n_depth;
  const double h = grid.depth_step;
  const double k_sq = double(grid.k_ref) * double(grid.k_ref);

  // Element constants, each held in single precision.
  const Real a = Real(0.5 / (h * h));          // half the second-difference weight
  const Real m_off = Real(k_sq / 6.0);         // k_ref^2 x off-diagonal mass weight
  const Real m_diag = Real(k_sq * 2.0 / 3.0);  // k_ref^2 x diagonal mass weight
  const Real t = 0.083333336f;                 // 1/12 in single precision

  // Point coefficients.  Water down to the seafloor point bottom_index; below
  // it the bottom arrays, which count from the seafloor (entry j is point
  // bottom_index + j).
  const int last_point = n_depth + 2;
  const int last_water = bottom_index < last_point ? bottom_index : last_point;
  for (int i = 1; i <= last_water; ++i) {
    ops.dens_fac1(i) = Real(1.0 / double(medium.scale_water(i)));
    ops.dens_fac2(i) = 1;
    ops.dens_fac3(i) = medium.scale_water(i);
    ops.wavenum_sq(i) = Complex(medium.wavenum_sq_water(i), 0);
  }
  for (int i = last_water + 1; i <= last_point; ++i) {
    const int j = i - bottom_index;
    ops.dens_fac1(i) = Real(double(medium.rho_bottom(j)) / double(medium.scale_bottom(j)));
    ops.dens_fac2(i) = Real(1.0 / double(medium.rho_bottom(j)));
    ops.dens_fac3(i) = medium.scale_bottom(j);
    ops.wavenum_sq(i) = medium.wavenum_sq_bottom(j);
  }

  const Column<Real>& d1 = ops.dens_fac1;
  const Column<Real>& d2 = ops.dens_fac2;
  const Column<Real>& d3 = ops.dens_fac3;
  const Column<Complex>& q = ops.wavenum_sq;

  for (int k = 2; k <= n_depth + 1; ++k) {
    // Row k of k_ref^2 X: the flux terms are real, the wavenumber term adds
    // the imaginary parts.  Formed in double, stored in single precision.
    const double s = double(a) * double(d1(k));
    const Wide q_up = wide(q(k - 1)), q_here = wide(q(k)), q_down = wide(q(k + 1));
    const Complex lower = narrow(
        {s * (double(d2(k - 1)) + double(d2(k))) * double(d3(k - 1)) + t * (q_up.re + q_here.re),
         t * (q_up.im + q_here.im)});
    const Complex diag =
        narrow({-s * (double(d2(k - 1)) + 2.0 * double(d2(k)) + double(d2(k + 1))) * double(d3(k)) +
                    t * (q_up.re + 6.0 * q_here.re + q_down.re),
                t * (q_up.im + 6.0 * q_here.im + q_down.im)});
    const Complex upper = narrow(
        {s * (double(d2(k)) + double(d2(k + 1))) * double(d3(k + 1)) + t * (q_here.re + q_down.re),
         t * (q_here.im + q_down.im)});

    for (int l = 1; l <= np; ++l) {
      const Complex& num = pade.pade_num(l);
      const Complex& den = pade.pade_den(l);
      const Complex lhs_lower = mass_plus(m_off, den, lower);
      const Complex lhs_diag = mass_plus(m_diag, den, diag);
      const Complex lhs_upper = mass_plus(m_off, den, upper);

      // Forward elimination: pivot of row k against the already normalised
      // super-diagonal of row k-1 (row 1's is 0, so row 2's pivot is its diagonal).
      const Wide prod = mul(wide(lhs_lower), wide(ops.lhs_upper(k - 1, l)));
      const Wide w = {double(lhs_diag.real()) - prod.re, double(lhs_diag.imag()) - prod.im};
      const double w_norm = w.re * w.re + w.im * w.im;
      const Wide r = {w.re / w_norm, -w.im / w_norm};

      ops.lhs_diag(k, l) = lhs_diag;
      ops.lhs_lower(k, l) = scaled(lhs_lower, r);
      ops.lhs_upper(k, l) = scaled(lhs_upper, r);
      ops.rhs_lower(k, l) = scaled(mass_plus(m_off, num, lower), r);
      ops.rhs_diag(k, l) = scaled(mass_plus(m_diag, num, diag), r);
      ops.rhs_upper(k, l) = scaled(mass_plus(m_off, num, upper), r);
    }
  }
}

}  // namespace pemarch
