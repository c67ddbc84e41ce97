// The march's own warnings: the growth guard (the field size rising by more
// than 3 dB above its value after the start) and the amplifying rational
// step at setup.  Each is two console records, the files are written as
// always, and --strict turns them into exit status 3; --check reports the
// amplification and float asked for on a grid where it loses accuracy.  The
// examples and the benchmark cases give none of them.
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

TEST(MarchWarnings, AnAmplifyingRationalStepIsToldAtSetupAndByTheCheck) {
  // np 4 with two constraints, dr 5 m at 25 Hz: a pole of the rational step
  // lies in the attenuating part of the spectrum.
  const std::string deck = data + "/precision/amplifying-step.txt";
  const std::string warning =
      "    Warning: the rational step amplifies, |R| unbounded at X = -1.141+0.0809i (dr = 5, "
      "np = 4, 2 constraints).\r\n"
      "    Use np 6 with 1 constraint, or another dr.\r\n";
  for (bool strict : {false, true}) {
    const ProgramRun run =
        run_input(deck, strict ? std::vector<std::string>{"--strict"} : std::vector<std::string>{});
    EXPECT_EQ(run.exit_status, strict ? 4 : 0) << run.err;
    EXPECT_TRUE(starts_with(run.out, warning)) << run.out;
    // The field it marches grows, and the guard says so too.
    EXPECT_NE(run.out.find("Warning: the field grew by "), std::string::npos);
  }
  const ProgramRun check = run_input(deck, {"--check"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_NE(check.out.find("\n  step |R|    |R| unbounded at X = -1.141+0.0809i (np 4, 2 "
                           "constraints)\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("\nwarning: record 5 (rational line): np 4 with 2 constraints "
                           "amplifies: |R| unbounded at X = -1.141+0.0809i (dr = 5 m); np 6 "
                           "with 1 constraint does not\n"),
            std::string::npos)
      << check.out;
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
