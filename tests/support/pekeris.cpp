// The normal-mode solution of the Pekeris waveguide.
//
// In the water (density 1) the mode is sin(gamma_1 z) with
// gamma_1 = sqrt(k_1^2 - k_r^2); in the bottom it decays as
// exp(-gamma_2 (z - H)) with gamma_2 = sqrt(k_r^2 - k_2^2), Re gamma_2 > 0.
// Continuity of pressure and of (1/rho) dp/dz at the seafloor gives
//   F(k_r) = rho_2 gamma_1 cos(gamma_1 H) + gamma_2 sin(gamma_1 H) = 0.
// Modes are normalised with the density-weighted (unconjugated) integral
//   int psi^2 / rho dz = 1,
// and the field of a unit point source, relative to its value at 1 m, is
//   p / p_0 = (i pi / rho_s) sum psi_m(z_s) psi_m(z) H_0^(1)(k_m r),
// with H_0^(1)(x) ~ sqrt(2 / (pi x)) exp(i (x - pi/4)) in the far field.
#include "support/pekeris.h"

#include <cmath>
#include <numbers>

namespace pemarch::testing {

namespace {

using cd = std::complex<double>;

struct Wavenumbers {
  double k1;  // water
  cd k2;      // bottom, complex with attenuation
};

Wavenumbers wavenumbers(const PekerisWaveguide& g, bool with_loss) {
  double omega = 2 * std::numbers::pi * g.frequency;
  // An attenuation of a dB per wavelength is an imaginary part a / (40 pi log10 e).
  double loss =
      with_loss ? g.bottom_attenuation / (40 * std::numbers::pi * std::log10(std::exp(1.0))) : 0.0;
  return {omega / g.water_speed, omega / g.bottom_speed * cd(1, loss)};
}

cd gamma_water(const Wavenumbers& k, cd kr) { return std::sqrt(k.k1 * k.k1 - kr * kr); }

cd gamma_bottom(const Wavenumbers& k, cd kr) {
  cd g = std::sqrt(kr * kr - k.k2 * k.k2);
  return g.real() < 0 ? -g : g;
}

cd characteristic(const PekerisWaveguide& g, const Wavenumbers& k, cd kr) {
  cd g1 = gamma_water(k, kr);
  return g.bottom_density * g1 * std::cos(g1 * g.water_depth) +
         gamma_bottom(k, kr) * std::sin(g1 * g.water_depth);
}

}  // namespace

PekerisModes pekeris_modes(const PekerisWaveguide& g) {
  const Wavenumbers lossless = wavenumbers(g, false);
  const Wavenumbers lossy = wavenumbers(g, true);
  const double k2 = lossless.k2.real();
  PekerisModes modes;
  // Bracket the real roots of the lossless equation on a fine scan in k_r.
  const int samples = 200000;
  double previous_kr = lossless.k1 * (1 - 1e-12);
  double previous = characteristic(g, lossless, previous_kr).real();
  for (int s = 1; s <= samples; ++s) {
    double kr = lossless.k1 - (lossless.k1 - k2) * s / samples * (1 - 1e-12);
    double value = characteristic(g, lossless, kr).real();
    if ((value < 0) != (previous < 0)) {
      double lo = kr, hi = previous_kr;
      for (int it = 0; it < 200; ++it) {
        double mid = 0.5 * (lo + hi);
        double fm = characteristic(g, lossless, mid).real();
        if ((fm < 0) == (value < 0))
          lo = mid;
        else
          hi = mid;
      }
      // Follow the root into the complex plane with the attenuating bottom.
      cd root = 0.5 * (lo + hi);
      for (int it = 0; it < 100; ++it) {
        cd h = 1e-7 * lossless.k1;
        cd f = characteristic(g, lossy, root);
        cd df =
            (characteristic(g, lossy, root + h) - characteristic(g, lossy, root - h)) / (2.0 * h);
        cd step = f / df;
        root -= step;
        if (std::abs(step) < 1e-15 * lossless.k1) break;
      }
      cd g1 = gamma_water(lossy, root);
      cd g2 = gamma_bottom(lossy, root);
      double H = g.water_depth;
      cd norm = (H / 2.0 - std::sin(2.0 * g1 * H) / (4.0 * g1)) +
                std::pow(std::sin(g1 * H), 2) / (2.0 * g.bottom_density * g2);
      modes.wavenumbers.push_back(root);
      modes.water_gammas.push_back(g1);
      modes.norms.push_back(norm);
    }
    previous = value;
    previous_kr = kr;
  }
  return modes;
}

double pekeris_tl(const PekerisWaveguide&, const PekerisModes& modes, double source_depth,
                  double receiver_depth, double range) {
  using std::numbers::pi;
  cd sum = 0;
  for (std::size_t m = 0; m < modes.wavenumbers.size(); ++m) {
    cd kr = modes.wavenumbers[m];
    cd g1 = modes.water_gammas[m];
    cd psi_s = std::sin(g1 * source_depth), psi_r = std::sin(g1 * receiver_depth);
    sum +=
        psi_s * psi_r / modes.norms[m] * std::exp(cd(0, 1) * (kr * range - pi / 4)) / std::sqrt(kr);
  }
  cd p = cd(0, 1) * std::sqrt(2 * pi / range) * sum;  // rho_s = 1: the source is in the water
  return -20 * std::log10(std::abs(p));
}

}  // namespace pemarch::testing
