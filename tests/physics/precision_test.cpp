// The double-precision build against the float build: on small cases the two
// agree to within single-precision rounding, file for file in the same
// layout; on a very fine grid, where the rounding of the single-precision
// operators adds up over the range steps, the double build stays with the
// exact Pekeris solution while the float build drifts from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/field_file.h"
#include "support/input_deck.h"
#include "support/pekeris.h"
#include "support/program.h"
#include "support/tl_file.h"

namespace pemarch {
namespace {

using namespace pemarch::testing;

#ifdef PEMARCH_DOUBLE_BINARY

struct Outputs {
  std::string tl, field;
};

Outputs run_with(const std::string& program, const InputDeck& deck) {
  ScratchDir dir;
  dir.write("fort.1", deck.text());
  ProgramRun run = run_program(dir, {}, {}, 300, program);
  EXPECT_EQ(run.exit_status, 0) << program << ": " << run.err << run.out;
  return {dir.read("fort.2"), dir.read("fort.3")};
}

TEST(Precision, DoubleBuildReproducesTheFloatBuildOnSmallCases) {
  struct Case {
    const char* name;
    void (*change)(InputDeck&);
    int range_decim;
  };
  const Case cases[] = {
      {"range independent", [](InputDeck&) {}, 1},
      {"sloping seafloor and two blocks",
       [](InputDeck& d) {
         d.range = "1000 20 2";
         d.bathymetry = {"0 100", "1000 60", "-1 0"};
         d.blocks.front().next_range = "400";
         d.blocks.push_back(d.blocks.front());
         d.blocks.back().water = {"0 1490", "80 1510"};
         d.blocks.back().next_range = "";
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputDeck deck;
    c.change(deck);
    Outputs single = run_with(PEMARCH_BINARY, deck);
    Outputs wide = run_with(PEMARCH_DOUBLE_BINARY, deck);
    // The same records in the same layout...
    TlCurve a = parse_tl(single.tl), b = parse_tl(wide.tl);
    ASSERT_EQ(a.range.size(), b.range.size());
    FieldRecords fa = parse_field_file(single.field), fb = parse_field_file(wide.field);
    ASSERT_EQ(fa.samples, fb.samples);
    ASSERT_EQ(fa.records.size(), fb.records.size());
    // ...and the same values to single-precision rounding, which adds up
    // step by step: a relative 1e-6 per range step at most, the self-starter
    // (three steps of its own) included.
    for (std::size_t i = 0; i < a.range.size(); ++i) {
      EXPECT_EQ(a.range[i], b.range[i]);
      EXPECT_NEAR(a.tl[i], b.tl[i], 2e-4) << "at " << a.range[i] << " m";
    }
    for (std::size_t k = 0; k < fa.records.size(); ++k) {
      double norm = 0, diff = 0;
      for (int j = 0; j < fa.samples; ++j) {
        norm += std::norm(std::complex<double>(fa.records[k][j]));
        diff += std::norm(std::complex<double>(fa.records[k][j]) - std::complex<double>(fb.records[k][j]));
      }
      const double steps = static_cast<double>((k + 1) * c.range_decim) + 3;
      EXPECT_LT(std::sqrt(diff / norm), 1e-6 * steps) << "field record " << k + 1;
    }
  }
}

// 90th percentile of |TL - exact| beyond 20 water depths, outside the deep
// nulls of the exact field (as in the Pekeris validation).
double p90_against_exact(const TlCurve& run) {
  const PekerisWaveguide guide{150, 60, 1500, 1650, 1.7, 0.3};
  PekerisModes modes = pekeris_modes(guide);
  std::vector<double> exact(run.range.size()), diffs;
  for (std::size_t i = 0; i < run.range.size(); ++i)
    exact[i] = pekeris_tl(guide, modes, 20, 45, run.range[i]);
  for (std::size_t i = 0; i < run.range.size(); ++i) {
    if (run.range[i] < 1200) continue;
    double intensity = 0;
    int count = 0;
    for (std::size_t j = 0; j < run.range.size(); ++j) {
      if (std::abs(run.range[j] - run.range[i]) > 200) continue;
      intensity += std::pow(10.0, -exact[j] / 10);
      ++count;
    }
    if (exact[i] > -10 * std::log10(intensity / count) + 6) continue;
    diffs.push_back(std::abs(run.tl[i] - exact[i]));
  }
  std::sort(diffs.begin(), diffs.end());
  return diffs[diffs.size() * 9 / 10];
}

TEST(Precision, OnAVeryFineGridTheDoubleBuildStaysWithTheExactSolution) {
  // The Pekeris case of the validation with a depth step of 60 m / 2400.5,
  // about a four-hundredth of a wavelength, with the seafloor at 60 m.
  InputDeck deck;
  deck.source = "150.0 20.0 45.0 1";
  deck.range = "8000.0 5.0 1000000";
  deck.depth = "260.0 0.024994793 1 0.0";
  deck.rational = "1500.0 6 1 5.0";
  deck.bathymetry = {"0.0 60.0", "-1 0"};
  ProfileBlock block;
  block.water = {"0.0 1500.0"};
  block.bottom_speed = {"0.0 1650.0"};
  block.bottom_density = {"0.0 1.7"};
  block.bottom_attenuation = {"0.0 0.3", "100.0 0.3", "195.0 20.0"};
  deck.blocks = {block};
  double single = p90_against_exact(parse_tl(run_with(PEMARCH_BINARY, deck).tl));
  double wide = p90_against_exact(parse_tl(run_with(PEMARCH_DOUBLE_BINARY, deck).tl));
  std::printf("fine grid: 90th percentile |dTL| float %.3f dB, double %.3f dB\n", single, wide);
  EXPECT_LT(wide, 0.1);
  EXPECT_LT(wide, 0.5 * single);
}

#else

TEST(Precision, NeedsBothBuilds) { GTEST_SKIP() << "built without the double-precision program"; }

#endif

}  // namespace
}  // namespace pemarch
