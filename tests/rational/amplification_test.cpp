// Amplification check of the rational step: with two constraints and four
// terms the step amplifies near X = -1.1, on the real axis and more just above
// it (attenuating media), for steps of k0 dr from 0.05 to 0.5; with one
// constraint and six terms it does not, on the grids of the wedge example down
// to a depth step of a four-hundredth of a wavelength; a pole inside the
// spectrum is reported as unbounded; and the box follows the medium.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "rational/rational.h"

namespace pemarch {
namespace {

// 25 Hz with c_ref 1500 m/s, as in the wedge example.
constexpr double k_ref = 2 * 3.14159274 * 25 / 1500;

// The spectrum of the wedge example's medium on depth step dz: water at
// c_ref, a 1700 m/s bottom of density 1.5, attenuation up to 10 dB per
// wavelength (Im X up to 0.29).
SpectrumBox wedge_box(double dz) {
  const double kh = k_ref * dz;
  return {-(1 - std::pow(1500.0 / 1700, 2)) - 12 / (kh * kh) * 1.5, 0, 0.29};
}

TEST(Amplification, TwoConstraintsWithFourTermsAmplifyOneWithSixDoesNot) {
  struct Case {
    int np, n_stab;
    double k_dr;
    bool amplifies;
  };
  const Case cases[] = {
      {4, 2, 0.05, true},  {4, 2, 0.1, true},  {4, 2, 0.25, true},  {4, 2, 0.5, true},
      {6, 1, 0.05, false}, {6, 1, 0.1, false}, {6, 1, 0.25, false}, {6, 1, 0.5, false},
  };
  for (const Case& c : cases) {
    for (double dz : {0.5, 0.05}) {
      SCOPED_TRACE(testing::Message() << "np " << c.np << ", " << c.n_stab << " constraints, k0 dr "
                                      << c.k_dr << ", dz " << dz);
      PadeTerms pade;
      pade_coefficients(c.np, c.n_stab, 0, RationalKind::propagator, Real(k_ref), Real(c.k_dr / k_ref),
                        pade);
      const SpectrumBox box = wedge_box(dz);
      const Amplification all = rational_amplification(c.np, pade, box);
      const Amplification real_axis = rational_amplification(c.np, pade, {box.re_min, 0, 0});
      std::printf(
          "np %d, %d constraints, k0 dr %.2f, dz %.2f: max |R| - 1 %.2e at (%.3f, %.3f); "
          "on the real axis %.6f at %.3f\n",
          c.np, c.n_stab, c.k_dr, dz, all.max_modulus - 1, all.at.real(), all.at.imag(),
          real_axis.max_modulus, real_axis.at.real());
      EXPECT_EQ(all.max_modulus > 1 + amplification_tolerance, c.amplifies);
      if (c.amplifies) {
        // Near the branch point of the square root, just beyond it.
        EXPECT_GT(real_axis.max_modulus, 1.05);
        EXPECT_NEAR(real_axis.at.real(), -1.1, 0.2);
        EXPECT_GT(all.max_modulus, real_axis.max_modulus);
      }
    }
  }
}

TEST(Amplification, APoleInsideTheSpectrumIsUnbounded) {
  PadeTerms pade;
  pade.pade_num(1) = Complex(0, 0);
  pade.pade_den(1) = Complex(-1, 0);  // (1 - X)^-1: a pole at X = 1
  EXPECT_TRUE(std::isinf(rational_amplification(1, pade, {-10, 2, 0.1}).max_modulus));
  EXPECT_LE(rational_amplification(1, pade, {-10, 0, 0.1}).max_modulus, 1.0);
}

TEST(Amplification, TheBoxFollowsTheMediumAndTheDepthStep) {
  Grid grid;
  grid.n_depth = 3;
  grid.k_ref = Real(k_ref);
  grid.depth_step = 0.5;
  Medium medium;
  for (int i = 1; i <= 5; ++i) {
    medium.wavenum_sq_water(i) = 0;
    medium.rho_bottom(i) = 1.5;
    medium.wavenum_sq_bottom(i) = Complex(Real(-0.2 * k_ref * k_ref), Real(0.1 * k_ref * k_ref));
  }
  medium.wavenum_sq_bottom(5) = Complex(Real(-0.3 * k_ref * k_ref), Real(0.25 * k_ref * k_ref));
  const SpectrumBox box = spectrum_box(grid, medium);
  const double kh = k_ref * 0.5;
  EXPECT_NEAR(box.re_min, -0.3 - 12 / (kh * kh) * 1.5, 1e-3 * 12 / (kh * kh));
  EXPECT_NEAR(box.re_max, 0, 1e-6);
  EXPECT_NEAR(box.im_max, 0.25, 1e-6);
}

}  // namespace
}  // namespace pemarch
