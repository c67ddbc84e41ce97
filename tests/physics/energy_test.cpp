// Energy in a lossless waveguide.  150 Hz, 60 m of 1500 m/s water over a
// bottom of 1650 m/s and density 1.7 without attenuation, except for an
// absorbing layer in the lowest 100 m of the grid; no stability constraint, so
// that every rational term keeps the propagating part of the field's norm.
// The energy flux through a vertical line, the depth integral of
// |p|^2 / (rho c) (in the scaled field of the march, of |u|^2 / c_ref), may
// only fall by what the absorbing layer takes: the steep-angle part of the
// starting field in the first kilometres, and nothing once only the trapped
// modes are left.  An attenuating bottom makes the same integral decay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/field_file.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using namespace pemarch::testing;

constexpr double depth_step = 0.1, dr = 5.0;
constexpr int range_decim = 20;  // a field record every 100 m
constexpr double water_depth = 60, rho_bottom = 1.7, c_bottom = 1650, c_ref = 1500;

// Flux integral of every field record above the absorbing layer (to 160 m).
std::vector<double> flux_by_range(const std::string& bottom_attenuation) {
  InputDeck deck;
  deck.source = "150.0 20.0 45.0 1";
  deck.range = "8000.0 5.0 " + std::to_string(range_decim);
  deck.depth = "260.0 0.1 1 160.0";
  deck.rational = "1500.0 6 0 5.0";
  deck.bathymetry = {"0 60", "-1 0"};
  ProfileBlock block;
  block.water = {"0 1500"};
  block.bottom_speed = {"0 1650"};
  block.bottom_density = {"0 1.7"};
  block.bottom_attenuation = {"0 " + bottom_attenuation, "100 " + bottom_attenuation, "195 20"};
  deck.blocks = {block};
  ScratchDir dir;
  dir.write("fort.1", deck.text());
  ProgramRun run = run_program(dir);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  FieldRecords field = parse_field_file(dir.read("fort.3"));
  std::vector<double> flux;
  for (std::size_t k = 0; k < field.records.size(); ++k) {
    double range = (k + 1) * range_decim * dr;
    double sum = 0;
    for (int j = 1; j <= field.samples; ++j) {
      double depth = (j - 1) * depth_step;
      // The samples carry 1/sqrt(r) spreading; |p|^2 / (rho c) relative to water.
      double weight = depth <= water_depth ? 1 : 1 / (rho_bottom * c_bottom / c_ref);
      sum += std::norm(field.records[k][j - 1]) * range * weight * depth_step;
    }
    flux.push_back(sum);
  }
  return flux;
}

TEST(Energy, LosslessGuideKeepsItsFluxOnceTheSteepAnglesHaveLeft) {
  std::vector<double> flux = flux_by_range("0");
  ASSERT_EQ(flux.size(), 80u);
  // From 2 km on (record 20) only the trapped modes are left.
  auto settled = std::vector<double>(flux.begin() + 19, flux.end());
  double mean = 0;
  for (double f : settled) mean += f / settled.size();
  for (std::size_t k = 0; k < settled.size(); ++k)
    EXPECT_NEAR(settled[k] / mean, 1.0, 0.01) << "at " << (k + 20) * 0.1 << " km";
  // What was lost before went into the absorbing layer: a few percent.
  EXPECT_GT(flux[4], mean);
  EXPECT_LT(flux[4], 1.15 * mean);
  EXPECT_GT(flux.back(), 0.99 * settled.front());
}

TEST(Energy, AnAttenuatingBottomTakesFluxAllTheWay) {
  std::vector<double> lossless = flux_by_range("0");
  std::vector<double> lossy = flux_by_range("0.3");
  // 0.3 dB per wavelength in the bottom: the trapped modes keep decaying.
  EXPECT_LT(lossy.back() / lossy[19], 0.9);
  EXPECT_LT(lossy.back(), 0.9 * lossless.back());
}

}  // namespace
}  // namespace pemarch
