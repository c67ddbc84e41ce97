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
#include "support/pekeris_case.h"
#include "support/program.h"
#include "support/tl_file.h"

namespace pemarch {
namespace {

using namespace pemarch::testing;

#ifdef PEMARCH_DOUBLE_BINARY

struct Outputs {
  std::string tl, field;
};

// `program` as it runs with PEMARCH_PRECISION=float: the float engine for
// pemarch, the double one for pemarch-double, whatever the grid.
Outputs run_with(const std::string& program, const InputDeck& deck) {
  ScratchDir dir;
  dir.write("fort.1", deck.text());
  ProgramRun run = run_program(dir, {{"PEMARCH_PRECISION", "float"}}, {}, 300, program);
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
        diff += std::norm(std::complex<double>(fa.records[k][j]) -
                          std::complex<double>(fb.records[k][j]));
      }
      const double steps = static_cast<double>((k + 1) * c.range_decim) + 3;
      EXPECT_LT(std::sqrt(diff / norm), 1e-6 * steps) << "field record " << k + 1;
    }
  }
}

TEST(Precision, OnAVeryFineGridTheDoubleBuildStaysWithTheExactSolution) {
  // The Pekeris case of the validation with a depth step of 60 m / 2400.5,
  // about a four-hundredth of a wavelength, with the seafloor at 60 m.
  InputDeck deck = pekeris_deck(60 / 2400.5, 5.0, 6);
  PekerisModes modes = pekeris_modes(pekeris_guide);
  double single = compare_with_exact(parse_tl(run_with(PEMARCH_BINARY, deck).tl), modes).p90;
  double wide = compare_with_exact(parse_tl(run_with(PEMARCH_DOUBLE_BINARY, deck).tl), modes).p90;
  std::printf("fine grid: 90th percentile |dTL| float %.3f dB, double %.3f dB\n", single, wide);
  EXPECT_LT(wide, 0.1);
  EXPECT_LT(wide, 0.5 * single);
}

#else

TEST(Precision, NeedsBothBuilds) { GTEST_SKIP() << "built without the double-precision program"; }

#endif

}  // namespace
}  // namespace pemarch
