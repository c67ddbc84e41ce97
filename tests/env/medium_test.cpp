// The medium coefficients: the four profiles of a block read in order, the
// range record (or its absence at the end of the file), and the wavenumber
// and scale terms, zero and one for a medium matching the reference and the
// lossy wavenumber of an attenuating bottom.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "env/environment.h"
#include "scratch_input.h"

namespace pemarch {
namespace {

using testing::ScratchInput;

constexpr float pi_single = 3.14159274f;

// 128 Hz, 1500 m/s, 1 m grid spacing down to 20 m.  At 128 Hz the angular
// frequency is exact in single precision, so k_ref is omega / c_ref rounded.
Grid grid_128hz() {
  Grid grid;
  grid.n_depth = 19;
  grid.depth_step = 1;
  grid.range_max = 5000;
  grid.c_ref = 1500;
  grid.ang_freq = 2 * pi_single * 128;
  grid.k_ref = static_cast<Real>(2.0 * pi_single * 128 / 1500);
  grid.atten_factor = 1 / (pi_single * 40 * 0.434294462f);
  grid.imag_unit = Complex(0, 1);
  return grid;
}

// One block: four single-point profiles (constant on the grid).
std::string block(Real c_water, Real c_bottom, Real rho_bottom, Real attn_bottom) {
  auto profile = [](Real v) { return "0 " + std::to_string(v) + "\n-1 0\n"; };
  return profile(c_water) + profile(c_bottom) + profile(rho_bottom) + profile(attn_bottom);
}

TEST(ReadMedium, ReferenceMediumGivesZeroTermsAndUnitScales) {
  Grid grid = grid_128hz();
  ScratchInput input(block(1500, 1500, 1, 0) + "3000\nnext block\n");
  Medium medium;
  medium.wavenum_sq_water.fill(-9);
  Real next_profile_range = 0;

  read_medium(input.unit(), grid, next_profile_range, medium);

  EXPECT_EQ(next_profile_range, 3000);
  EXPECT_EQ(input.next_record(), "next block");
  for (int i = 1; i <= grid.n_depth + 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(medium.wavenum_sq_water(i), 0);
    EXPECT_EQ(medium.wavenum_sq_bottom(i), Complex(0, 0));
    EXPECT_EQ(medium.scale_water(i), 1);
    EXPECT_EQ(medium.scale_bottom(i), 1);
  }
  EXPECT_EQ(medium.wavenum_sq_water(grid.n_depth + 3), -9);  // beyond the grid: left alone
}

TEST(ReadMedium, AttenuatingBottomHasALossyWavenumber) {
  Grid grid = grid_128hz();
  ScratchInput input(block(1480, 1700, 1.5, 0.5));
  Medium medium;
  Real next_profile_range = 0;

  read_medium(input.unit(), grid, next_profile_range, medium);

  // The profiles land in their arrays in block order.
  EXPECT_EQ(medium.c_water(1), 1480);
  EXPECT_EQ(medium.c_bottom(1), 1700);
  EXPECT_EQ(medium.rho_bottom(1), 1.5);
  EXPECT_EQ(medium.attn_bottom(1), 0.5);

  // k = omega / c_b (1 + i g), g = 0.5 dB per wavelength as a relative loss:
  // g = 0.5 ln(10) / (20 x 2 pi).
  const double k = grid.ang_freq / 1700.0;
  const double g = 0.5 * std::log(10.0) / (40 * M_PI);
  const double k_ref = grid.k_ref;
  const double k_water = grid.ang_freq / 1480.0;
  for (int i = 1; i <= grid.n_depth + 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(medium.wavenum_sq_water(i), k_water * k_water - k_ref * k_ref,
                1e-6 * k_ref * k_ref);
    EXPECT_NEAR(medium.wavenum_sq_bottom(i).real(), k * k * (1 - g * g) - k_ref * k_ref,
                1e-6 * k_ref * k_ref);
    EXPECT_NEAR(medium.wavenum_sq_bottom(i).imag(), 2 * k * k * g, 1e-6 * 2 * k * k * g);
    EXPECT_NEAR(medium.scale_water(i), std::sqrt(1480.0 / 1500), 1e-6);
    EXPECT_NEAR(medium.scale_bottom(i), std::sqrt(1.5 * 1700 / 1500), 1e-6);
  }
  // No range record: this block holds to the end of the march.
  EXPECT_EQ(next_profile_range, 2 * grid.range_max);
}

}  // namespace
}  // namespace pemarch
