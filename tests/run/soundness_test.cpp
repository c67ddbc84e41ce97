// The march's own warnings: the growth guard (the field size rising by more
// than 3 dB above its value after the start), which names a negative
// attenuation as the cause and leaves alone a field fed by a source on the
// surface point, and the rational step judged by G, its growth over the
// steps it is used for, at setup.  The files are written as always, and
// --strict turns the warnings into exit status 4; --check reports G and float
// asked for on a grid where it loses accuracy.  The examples and the
// benchmark cases of one march give none of them.
#include <gtest/gtest.h>

#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

const std::string data = PEMARCH_TEST_DATA;
const std::string source = PEMARCH_SOURCE_DIR;

ProgramRun run_input(const std::string& input, std::vector<std::string> args) {
  ScratchDir dir;
  args.push_back(input);
  return run_program(dir, {}, args, 120);
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

TEST(MarchWarnings, TheGuardSeesTheFloatMarchGrowOnAFineGrid) {
  // Flat 200 m, dz 0.1 m, dr 1 m to 1 km, one constraint kept: the float
  // march passes 3 dB at about 640 m (E = 0.544).
  const std::string deck = data + "/precision/flat-fine.txt";
  const std::string advice =
      sizeof(Real) == sizeof(float)
          ? "    The march amplifies: try --precision double, larger steps, or np 6 with 1 "
            "constraint.\r\n"
          : "";
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "");
    std::vector<std::string> args{"--precision", "float"};
    if (strict) args.push_back("--strict");
    const ProgramRun run = run_input(deck, args);
    if (sizeof(Real) != sizeof(float)) {
      // pemarch-double: the double engine, which does not grow.
      EXPECT_EQ(run.exit_status, 2);
      continue;
    }
    EXPECT_EQ(run.exit_status, strict ? 4 : 0) << run.err;
    EXPECT_TRUE(starts_with(run.out, "    Warning: the field grew by ")) << run.out;
    const std::size_t second = run.out.find("\r\n") + 2;
    EXPECT_NE(run.out.find(" dB above its size after the start, at range "), std::string::npos);
    EXPECT_EQ(run.out.substr(second), advice);
  }
  // auto takes double on this grid: a note, no warning, and --strict is clean.
  const ProgramRun automatic = run_input(deck, {"--strict"});
  EXPECT_EQ(automatic.exit_status, 0);
  EXPECT_EQ(automatic.out.find("Warning"), std::string::npos) << automatic.out;
}

TEST(MarchWarnings, TheRationalStepIsJudgedByItsGrowthOverTheStepsItIsUsedFor) {
  // np 4 with two constraints on the wedge's grid (25 Hz, dz 0.5 m): a pole
  // of the step lies on the grid's spectrum for dr 5 m; in steps of 12 m |R|
  // exceeds 1 by 2.7e-3 and grows by G = 9.6 dB over 5 km; in steps of 100 m
  // by 1.1e-5, 0.005 dB over 5 km, no growth to speak of: quiet.
  struct Case {
    std::string deck;
    std::string console;  // how the console begins; empty: nothing
    std::string check;    // the summary's line of G
  } cases[] = {
      {data + "/precision/amplifying-step.txt",
       "    Warning: record 5 (rational line): the rational step has a pole on the grid's "
       "spectrum, "
       "at X =\r\n"
       "    -1.141+0.08085i, and is used for 99 steps of 5 m (np 4, 2 constraints): the part of "
       "the field\r\n"
       "    near X can grow without bound.\r\n"
       "    Use np 6 with 1 constraint, or another dr.\r\n",
       "\n  step G      pole at X = -1.141+0.08085i over 99 steps of 5 m (np 4, 2 constraints)\n"},
      {data + "/slips/step-amplifies.txt",
       "    Warning: record 5 (rational line): the rational step may grow the field by G = 9.62 dB "
       "over 416\r\n"
       "    steps of 12 m (|R| - 1 = 0.002665 at X = -0.9093, a wave at 72.5 degrees; np 4, 2 "
       "constraints).\r\n"
       "    Use np 6 with 1 constraint, or another dr.\r\n",
       "\n  step G      G = 9.62 dB (|R| <= 1 + 0.00266) over 416 steps of 12 m (np 4, 2 "
       "constraints)\n"},
      {data + "/sound/step-contractive.txt", "",
       " dB (|R| <= 1 + 1.1e-05) over 49 steps of 100 m (np 4, 2 constraints)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    for (bool strict : {false, true}) {
      const ProgramRun run = run_input(
          c.deck, strict ? std::vector<std::string>{"--strict"} : std::vector<std::string>{});
      EXPECT_EQ(run.exit_status, c.console.empty() || !strict ? 0 : 4) << run.err;
      if (c.console.empty()) {
        EXPECT_EQ(run.out, "");
      } else {
        EXPECT_TRUE(starts_with(run.out, c.console)) << run.out;
      }
    }
    const ProgramRun check = run_input(c.deck, {"--check"});
    EXPECT_EQ(check.exit_status, c.console.empty() ? 0 : 1) << check.out;
    EXPECT_NE(check.out.find(c.check), std::string::npos) << check.out;
  }
}

TEST(MarchWarnings, TheGuardNamesAGainAndLeavesAFieldFedByItsBoundaryAlone) {
  // A bottom attenuation of -3 dB per wavelength at the seafloor: the field
  // grows, and the warning names the gain, not precision or steps.
  const ProgramRun gain = run_input(data + "/slips/attenuation-negative.txt", {});
  EXPECT_NE(gain.out.find("    Warning: the field grew by "), std::string::npos) << gain.out;
  EXPECT_NE(gain.out.find("\r\n    The bottom attenuation is negative (-3 dB per wavelength): a "
                          "gain, which grows the field.\r\n"),
            std::string::npos)
      << gain.out;
  // A source on the surface point (here the array example's, whose field
  // grows 5 dB fed by the boundary value): no word of growth.
  ScratchDir dir;
  std::string deck = testing::read_file(source + "/examples/array/input.txt");
  deck.replace(deck.find("100.0 30.0 50.0 2"), 17, "100.0 0.0 50.0 2 ");
  dir.write("surface.txt", deck);
  const ProgramRun surface = run_program(dir, {}, {"--strict", "surface.txt"});
  EXPECT_EQ(surface.exit_status, 0) << surface.out;
  EXPECT_EQ(surface.out.find("grew"), std::string::npos) << surface.out;
}

TEST(MarchWarnings, TheCheckTellsThePrecisionAndWarnsOfFloatOnAFineGrid) {
  if (sizeof(Real) != sizeof(float)) GTEST_SKIP() << "the double program has one engine";
  const std::string deck = data + "/precision/flat-fine.txt";
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    const char* line;
  } cases[] = {
      {{"--check"},
       0,
       "\n  precision   double (E = 0.544 > 0.025: 1000 m in steps of 1 m on a depth step of "
       "0.1 m)\n"},
      {{"--check", "--precision", "float"},
       1,
       "\nwarning: record 3 (range line), record 4 (depth line): --precision float on 1000 m in "
       "steps of 1 m on a depth step of 0.1 m (E = 0.544 > 0.025): float loses accuracy; auto "
       "runs double\n"},
      {{"--check", "--precision", "double", source + "/examples/pekeris/input.txt"},
       0,
       "\n  precision   double, as asked (E = 0.0242 <= 0.025)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const std::string input = args.back().find('/') != std::string::npos ? "" : deck;
    if (!input.empty()) args.push_back(input);
    ScratchDir dir;
    const ProgramRun run = run_program(dir, {}, args);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
  }
}

TEST(MarchWarnings, NoneOnTheExamplesAndTheBenchmarkCases) {
  const char* inputs[] = {
      "examples/pekeris/input.txt",        "examples/wedge/input-30m.txt",
      "examples/wedge/input-150m.txt",     "examples/array/input.txt",
      "bench/cases/range-independent.txt", "bench/cases/full-grid.txt",
      "bench/cases/array-march-only.txt",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    const ProgramRun run = run_input(source + "/" + input, {"--strict"});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    // Only auto's note on the one bench case it runs in double.
    EXPECT_EQ(run.out.find("Warning"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace pemarch
