// The normal-mode solution of the Pekeris waveguide, computed independently
// of the program: an isovelocity water layer with a pressure-release surface
// over a homogeneous, attenuating fluid half-space.
#pragma once

#include <complex>
#include <vector>

namespace pemarch::testing {

struct PekerisWaveguide {
  double frequency;           // Hz
  double water_depth;         // m
  double water_speed;         // m/s
  double bottom_speed;        // m/s
  double bottom_density;      // relative to water
  double bottom_attenuation;  // dB per wavelength
};

// The modes of the waveguide: horizontal wavenumbers and the normalisation of
// sin(gamma z), the depth function in the water.
struct PekerisModes {
  std::vector<std::complex<double>> wavenumbers;   // k_r of each trapped mode
  std::vector<std::complex<double>> water_gammas;  // vertical wavenumber in the water
  std::vector<std::complex<double>> norms;         // mode m is sin(gamma z) / sqrt(norm)
};

// Trapped modes (those with real wavenumbers between the bottom's and the
// water's when the bottom is lossless), found by bracketing on the lossless
// characteristic equation and followed into the complex plane by Newton's
// method with the attenuating bottom.
PekerisModes pekeris_modes(const PekerisWaveguide& guide);

// Transmission loss (dB re 1 m) at range r and receiver depth z, both in the
// water, for a source at depth zs: far-field (asymptotic Hankel) mode sum.
double pekeris_tl(const PekerisWaveguide& guide, const PekerisModes& modes, double source_depth,
                  double receiver_depth, double range);

}  // namespace pemarch::testing
