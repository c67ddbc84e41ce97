// The exact seafloor against the normal modes of flat guides: 150 Hz, 60 m of
// 1500 m/s water over the Pekeris bottom (1650 m/s, density 1.7, 0.3 dB per
// wavelength) and over a hard, low-loss one (2500 m/s, density 2.5, 0.01 dB
// per wavelength); source 20 m, receiver 45 m, to 8 km, dr 5 m, np 6.  On
// depth steps that leave the midpoint rule's seafloor half a step from 60 m,
// the midpoint rule is off by a phase-speed error that grows with range; the
// exact seafloor is not.  Acceptance: the 90th percentile of |dTL| of
// pekeris_test.cpp's comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pekeris_case.h"
#include "support/program.h"
#include "support/tl_file.h"

namespace pemarch {
namespace {

using namespace pemarch::testing;

const PekerisWaveguide hard_guide{150, 60, 1500, 2500, 2.5, 0.01};

InputDeck deck_of(const PekerisWaveguide& guide, double depth_step) {
  InputDeck deck = pekeris_deck(depth_step, 5.0, 6);
  if (guide.bottom_speed == hard_guide.bottom_speed) {
    deck.blocks[0].bottom_speed = {"0.0 2500.0"};
    deck.blocks[0].bottom_density = {"0.0 2.5"};
    deck.blocks[0].bottom_attenuation = {"0.0 0.01", "100.0 0.01", "195.0 20.0"};
  }
  return deck;
}

TEST(ExactSeafloor, FlatGuidesAgreeWithTheirModesWhereTheMidpointRuleDoesNot) {
  struct Case {
    const char* name;
    const PekerisWaveguide& guide;
    double depth_step;
    bool exact;
    double min_p90, max_p90;  // the bounds the run must keep
  };
  const std::vector<Case> cases = {
      {"Pekeris, dz 0.1, midpoint", pekeris_guide, 0.1, false, 1.0, 2.0},
      {"Pekeris, dz 0.1, exact", pekeris_guide, 0.1, true, 0.0, 0.1},
      {"hard, dz 0.05, midpoint", hard_guide, 0.05, false, 3.0, 10.0},
      // The seafloor on a grid point: 0.32 dB while the wavenumber term's
      // couplings to the control volume's scale were not carried through it.
      {"hard, dz 0.05, exact", hard_guide, 0.05, true, 0.0, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("fort.1", deck_of(c.guide, c.depth_step).text());
    const std::vector<std::string> args =
        c.exact ? std::vector<std::string>{"--seafloor", "exact"} : std::vector<std::string>{};
    ProgramRun run = run_program(dir, {}, args, 300);
    ASSERT_EQ(run.exit_status, 0) << run.err << run.out;
    const Comparison result = compare_with_exact(parse_tl(dir.read("fort.2")),
                                                 pekeris_modes(c.guide));
    EXPECT_GE(result.p90, c.min_p90);
    EXPECT_LE(result.p90, c.max_p90) << "median " << result.median << " dB";
    std::printf("%s: 90th percentile |dTL| %.3f dB, median %+.3f dB\n", c.name, result.p90,
                result.median);
  }
}

}  // namespace
}  // namespace pemarch
