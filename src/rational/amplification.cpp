// Amplification of the factored rational step: the largest |R(X)|,
// R(X) = prod (1 + pade_num(l) X) / (1 + pade_den(l) X), over the part of the
// complex plane that the eigenvalues of the depth operator X can occupy on
// the grid.  The exact one-step propagator has modulus at most 1 there: 1 for
// propagating waves, less for evanescent ones (X < -1) and in attenuating
// media (Im X > 0).  A rational step that exceeds 1 makes a part of the field
// grow by that factor at every step.
//
// R is analytic inside the box unless a pole X = -1/pade_den(l) lies in it,
// so its largest modulus there is taken on the edges; the edges are sampled
// densely, logarithmically along the long evanescent stretch, and at the real
// part of every pole, where a pole just outside the box makes R peak.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rational/rational.h"

namespace pemarch {

namespace {

// Samples along each edge of the box: spaced by under 0.003 on the real
// stretch near the spectrum's edge, where the bumps of |R| are wider than
// 0.1, and a quarter of a millisecond for the whole check.
constexpr int edge_samples = 1500;

// Where the dense linear sampling of the real axis ends and the logarithmic
// sampling of the deep evanescent stretch begins.
constexpr double near_spectrum_edge = -4.0;

// |prod (1 + num X)| / |prod (1 + den X)|: one division per point, so that
// the check costs a small part of a short run.  Six factors stay within the
// double range for |X| up to 1e40, far beyond any grid's spectrum.
double step_modulus(int np, const PadeTerms& pade, cdouble x) {
  cdouble num_product = 1, den_product = 1;
  for (int l = 1; l <= np; ++l) {
    num_product *= 1.0 + cdouble(pade.pade_num(l)) * x;
    den_product *= 1.0 + cdouble(pade.pade_den(l)) * x;
  }
  return std::sqrt(std::norm(num_product) / std::norm(den_product));
}

}  // namespace

SpectrumBox spectrum_box(const Grid& grid, const Medium& medium) {
  const double k_sq = double(grid.k_ref) * double(grid.k_ref);
  double re_min = 0, re_max = -std::numeric_limits<double>::infinity(), im_max = 0;
  double rho_min = 1, rho_max = 1;  // water has density 1
  for (int i = 1; i <= grid.n_depth + 2; ++i) {
    const double water = medium.wavenum_sq_water(i) / k_sq;
    const cdouble bottom = cdouble(medium.wavenum_sq_bottom(i)) / k_sq;
    re_min = std::min({re_min, water, bottom.real()});
    re_max = std::max({re_max, water, bottom.real()});
    im_max = std::max(im_max, bottom.imag());
    rho_min = std::min(rho_min, double(medium.rho_bottom(i)));
    rho_max = std::max(rho_max, double(medium.rho_bottom(i)));
  }
  // The second difference with the consistent mass matrix reaches
  // -12 / depth_step^2 at the shortest wave the grid holds; a density step
  // can stiffen a row by up to the density ratio.
  const double kh = double(grid.k_ref) * double(grid.depth_step);
  re_min -= 12.0 / (kh * kh) * (rho_max / rho_min);
  return {re_min, std::max(re_max, 0.0), im_max};
}

std::optional<cdouble> pole_in_box(int np, const PadeTerms& pade, const SpectrumBox& box) {
  for (int l = 1; l <= np; ++l) {
    const cdouble den(pade.pade_den(l));
    if (den == 0.0) continue;
    const cdouble pole = -1.0 / den;
    if (pole.real() >= box.re_min && pole.real() <= box.re_max && pole.imag() >= 0 &&
        pole.imag() <= box.im_max)
      return pole;
  }
  return std::nullopt;
}

Amplification rational_amplification(int np, const PadeTerms& pade, const SpectrumBox& box) {
  Amplification worst{0, 0};
  auto visit = [&](cdouble x) {
    const double m = step_modulus(np, pade, x);
    if (!(m <= worst.max_modulus)) worst = {m, x};  // a pole's infinity or NaN wins
  };
  // A pole inside the box: unbounded growth.
  std::vector<double> pole_re;
  for (int l = 1; l <= np; ++l) {
    const cdouble den(pade.pade_den(l));
    if (den == 0.0) continue;
    const cdouble pole = -1.0 / den;
    pole_re.push_back(pole.real());
    if (pole.real() >= box.re_min && pole.real() <= box.re_max && pole.imag() >= 0 &&
        pole.imag() <= box.im_max)
      return {std::numeric_limits<double>::infinity(), pole};
  }
  // Real parts to sample on the lower (real axis) and upper edges.
  std::vector<double> re;
  const double linear_from = std::max(box.re_min, near_spectrum_edge);
  for (int j = 0; j <= edge_samples; ++j)
    re.push_back(linear_from + (box.re_max - linear_from) * j / edge_samples);
  if (box.re_min < linear_from) {
    const double span = std::log(linear_from - box.re_min + 1);
    for (int j = 1; j <= edge_samples; ++j)
      re.push_back(linear_from + 1 - std::exp(span * j / edge_samples));
  }
  for (double p : pole_re)
    if (p >= box.re_min && p <= box.re_max) re.push_back(p);
  for (double x : re) {
    visit({x, 0});
    if (box.im_max > 0) visit({x, box.im_max});
  }
  // The two vertical edges.
  for (int j = 1; j < edge_samples / 10 && box.im_max > 0; ++j) {
    const double y = box.im_max * j / (edge_samples / 10);
    visit({box.re_min, y});
    visit({box.re_max, y});
  }
  return worst;
}

}  // namespace pemarch
