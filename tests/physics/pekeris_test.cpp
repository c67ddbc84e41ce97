// Transmission loss of the program against the exact normal-mode solution of
// a Pekeris waveguide: 150 Hz, 60 m of isovelocity water (1500 m/s) over a
// fluid half-space of 1650 m/s, density 1.7 and 0.3 dB per wavelength, source
// at 20 m, receiver at 45 m, to 8 km.  The program emulates the half-space
// with 200 m of bottom whose attenuation ramps up over its lower half, so that
// nothing returns from the grid bottom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/input_deck.h"
#include "support/pekeris.h"
#include "support/program.h"
#include "support/tl_file.h"

namespace pemarch {
namespace {

using namespace pemarch::testing;

const PekerisWaveguide guide{150, 60, 1500, 1650, 1.7, 0.3};
constexpr double source_depth = 20, receiver_depth = 45;

InputDeck pekeris_deck(double depth_step, double dr, int np) {
  InputDeck deck;
  deck.title = "Pekeris waveguide, 150 Hz";
  deck.source = "150.0 20.0 45.0 1";
  deck.range = "8000.0 " + std::to_string(dr) + " 1000000";
  char depth[64];
  std::snprintf(depth, sizeof depth, "260.0 %.9f 1 0.0", depth_step);
  deck.depth = depth;
  deck.rational = "1500.0 " + std::to_string(np) + " 1 " + std::to_string(dr);
  deck.bathymetry = {"0.0 60.0", "-1 0"};
  ProfileBlock block;
  block.water = {"0.0 1500.0"};
  block.bottom_speed = {"0.0 1650.0"};
  block.bottom_density = {"0.0 1.7"};
  block.bottom_attenuation = {"0.0 0.3", "100.0 0.3", "195.0 20.0"};
  deck.blocks = {block};
  return deck;
}

struct Comparison {
  double p90;       // 90th percentile of |TL difference|, dB
  double median;    // median of the signed difference, dB
  std::size_t points;
};

// Compares beyond 20 water depths, leaving out the deep interference nulls of
// the exact field (more than 6 dB below its intensity average over +-200 m).
Comparison compare(const TlCurve& run, const PekerisModes& modes) {
  std::vector<double> exact(run.range.size());
  for (std::size_t i = 0; i < run.range.size(); ++i)
    exact[i] = pekeris_tl(guide, modes, source_depth, receiver_depth, run.range[i]);
  std::vector<double> abs_diff, diff;
  for (std::size_t i = 0; i < run.range.size(); ++i) {
    if (run.range[i] < 20 * guide.water_depth) continue;
    double intensity = 0;
    int count = 0;
    for (std::size_t j = 0; j < run.range.size(); ++j) {
      if (std::abs(run.range[j] - run.range[i]) > 200) continue;
      intensity += std::pow(10.0, -exact[j] / 10);
      ++count;
    }
    double smoothed = -10 * std::log10(intensity / count);
    if (exact[i] > smoothed + 6) continue;
    diff.push_back(run.tl[i] - exact[i]);
    abs_diff.push_back(std::abs(run.tl[i] - exact[i]));
  }
  std::sort(abs_diff.begin(), abs_diff.end());
  std::sort(diff.begin(), diff.end());
  return {abs_diff[abs_diff.size() * 9 / 10], diff[diff.size() / 2], abs_diff.size()};
}

TEST(Pekeris, ModesOfTheWaveguide) {
  // k_1 H sin(critical angle) / pi + 1/2 = 5.5: five trapped modes, decaying
  // because the bottom attenuates.
  PekerisModes modes = pekeris_modes(guide);
  ASSERT_EQ(modes.wavenumbers.size(), 5u);
  for (const auto& kr : modes.wavenumbers) {
    EXPECT_GT(kr.real(), 2 * M_PI * 150 / 1650);
    EXPECT_LT(kr.real(), 2 * M_PI * 150 / 1500);
    EXPECT_GT(kr.imag(), 0);
  }
}

// The discrete seafloor lies midway between the last water point and the
// first bottom point.  A depth step of 60 m / 600.5 puts it at 60 m exactly
// (a step of about a hundredth of a wavelength); with other steps the water
// is up to half a step too deep or too shallow, the first-order error of the
// seafloor cell.
constexpr double aligned_step = 60.0 / 600.5;

TEST(Pekeris, TransmissionLossAgreesWithTheModeSolution) {
  PekerisModes modes = pekeris_modes(guide);
  struct Case {
    double dr;
    int np;
  };
  for (const Case& k : {Case{5.0, 6}, Case{10.0, 4}}) {
    SCOPED_TRACE("dr " + std::to_string(k.dr) + ", np " + std::to_string(k.np));
    ScratchDir dir;
    dir.write("fort.1", pekeris_deck(aligned_step, k.dr, k.np).text());
    ProgramRun run = run_program(dir, {}, {}, 600);
    ASSERT_EQ(run.exit_status, 0) << run.err << run.out;
    TlCurve curve = parse_tl(dir.read("fort.2"));
    ASSERT_EQ(curve.range.size(), static_cast<std::size_t>(8000 / k.dr));
    Comparison c = compare(curve, modes);
    EXPECT_GT(c.points, 8000 / k.dr * 0.6);
    EXPECT_LE(c.p90, 0.5) << "median difference " << c.median << " dB";
    std::printf("Pekeris dr %.0f np %d: %zu ranges, 90th percentile |dTL| %.3f dB, median %+.3f dB\n",
                k.dr, k.np, c.points, c.p90, c.median);
  }
}

// The convergence table of docs/validation.md; run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*Convergence*'.
TEST(Pekeris, DISABLED_Convergence) {
  PekerisModes modes = pekeris_modes(guide);
  std::printf("%12s %6s %4s %10s %10s\n", "depth_step", "dr", "np", "p90 |dTL|", "median dTL");
  const double steps[] = {0.2, 60 / 300.5, 0.1, 60 / 600.5, 0.05, 60 / 1200.5, 0.025, 60 / 2400.5};
  for (double depth_step : steps) {
    for (double dr : {10.0, 5.0, 2.5}) {
      for (int np : {4, 6}) {
        ScratchDir dir;
        dir.write("fort.1", pekeris_deck(depth_step, dr, np).text());
        ProgramRun run = run_program(dir, {}, {}, 600);
        ASSERT_EQ(run.exit_status, 0) << run.err << run.out;
        Comparison c = compare(parse_tl(dir.read("fort.2")), modes);
        std::printf("%12.8f %6.1f %4d %10.3f %+10.3f\n", depth_step, dr, np, c.p90, c.median);
      }
    }
  }
}

}  // namespace
}  // namespace pemarch
