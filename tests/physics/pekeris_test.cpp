// Transmission loss of the program against the exact normal-mode solution of
// a Pekeris waveguide: 150 Hz, 60 m of isovelocity water (1500 m/s) over a
// fluid half-space of 1650 m/s, density 1.7 and 0.3 dB per wavelength, source
// at 20 m, receiver at 45 m, to 8 km.  The program emulates the half-space
// with 200 m of bottom whose attenuation ramps up over its lower half, so that
// nothing returns from the grid bottom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/pekeris_case.h"
#include "support/program.h"

namespace pemarch {
namespace {

using namespace pemarch::testing;

const PekerisWaveguide& guide = pekeris_guide;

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
    Comparison c = compare_with_exact(curve, modes);
    EXPECT_GT(c.points, 8000 / k.dr * 0.6);
    EXPECT_LE(c.p90, 0.5) << "median difference " << c.median << " dB";
    std::printf(
        "Pekeris dr %.0f np %d: %zu ranges, 90th percentile |dTL| %.3f dB, median %+.3f dB\n", k.dr,
        k.np, c.points, c.p90, c.median);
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
        Comparison c = compare_with_exact(parse_tl(dir.read("fort.2")), modes);
        std::printf("%12.8f %6.1f %4d %10.3f %+10.3f\n", depth_step, dr, np, c.p90, c.median);
      }
    }
  }
}

}  // namespace
}  // namespace pemarch
