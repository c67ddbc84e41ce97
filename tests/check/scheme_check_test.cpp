// --check on the march's scheme: the summary names the rotation and the
// seafloor rule, and the remedies are suggested where the default scheme
// costs accuracy (a flat seafloor off its cell's midpoint, a large density
// step, constraints kept on a short step) and nowhere else: not on the
// shipped examples, nor once the remedy is taken.  A rotation above 45
// degrees is warned of.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"

namespace pemarch {
namespace {

using testing::run_program;
using testing::ScratchDir;

std::vector<std::string> warnings_of(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("warning: ", 0) == 0) found.push_back(line);
  return found;
}

std::string line_of(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("  " + key, 0) == 0) return line;
  return "";
}

TEST(CheckScheme, RemediesWhereTheDefaultSchemeCostsAccuracy) {
  const std::string data = std::string(PEMARCH_TEST_DATA) + "/";
  const std::string examples = std::string(PEMARCH_SOURCE_DIR) + "/examples/";
  struct Case {
    std::string input;
    std::vector<std::string> options;
    std::vector<std::string> warnings;  // the start of each warning after "warning: "
  };
  const std::vector<Case> cases = {
      {data + "scheme/hard-bottom.txt",
       {},
       {"record 6 (bathymetry point): the seafloor at 60 m lies 0.05 m from its cell's midpoint "
        "at 59.95 m, where the midpoint rule puts it: the steepest trapped mode's phase is 4.5 rad",
        "record 12 (bottom density profile): the density step of 2.5 at the seafloor: the "
        "midpoint rule's mean of 1/rho across it is 23 %"}},
      {data + "scheme/hard-bottom.txt", {"--seafloor", "exact"}, {}},
      {data + "scheme/wedge-short-step.txt",
       {},
       {"record 5 (rational line): the constrained step of dr = 0.5 m leaves an evanescent wave "
        "(X = -1.1) 0.18 of its amplitude after 1 km"}},
      {data + "scheme/wedge-short-step.txt", {"--rotation", "45", "--precision", "double"}, {}},
      {data + "scheme/wedge-short-step.txt",
       {"--rotation", "60", "--precision", "double"},
       {"record 5 (rational line): the rational step may grow the field by G = 1.",
        "--rotation 60: a rotation above 45 degrees makes steep waves grow slightly"}},
      {examples + "pekeris/input.txt", {}, {}},
      {examples + "wedge/input-30m.txt", {}, {}},
      {examples + "array/input.txt", {}, {}},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& o : c.options) args += " " + o;
    SCOPED_TRACE(c.input + args);
    ScratchDir dir;
    std::vector<std::string> command = c.options;
    command.insert(command.begin(), "--check");
    command.push_back(c.input);
    // The short step's check makes 4000 seafloor rebuilds of 8000 points: a
    // second here, and minutes under a sanitizer on a loaded pair of cores.
    const auto run = run_program(dir, {}, command, 900);
    const std::vector<std::string> found = warnings_of(run.out);
    ASSERT_EQ(found.size(), c.warnings.size()) << run.out;
    for (std::size_t i = 0; i < found.size(); ++i)
      EXPECT_EQ(found[i].rfind("warning: " + c.warnings[i], 0), 0u) << found[i];
    EXPECT_EQ(run.exit_status, c.warnings.empty() ? 0 : 1) << run.out;
  }
}

TEST(CheckScheme, TheSummaryNamesTheRotationAndTheSeafloorRule) {
  const std::string deck = std::string(PEMARCH_SOURCE_DIR) + "/examples/wedge/input-30m.txt";
  ScratchDir dir;
  const auto plain = run_program(dir, {}, {"--check", deck});
  EXPECT_EQ(line_of(plain.out, "rational"),
            "  rational    6 terms, 1 stability constraint, kept for the whole run");
  EXPECT_EQ(line_of(plain.out, "seafloor"),
            "  seafloor    200 m at the source (last water point 401); midpoint: halfway to the "
            "next grid point, at 200.25 m");
  const auto scheme =
      run_program(dir, {{"PEMARCH_ROTATION", "45"}}, {"--check", "--seafloor", "exact", deck});
  EXPECT_EQ(line_of(scheme.out, "rational"),
            "  rational    6 terms, rotated by 45 degrees, no stability constraints (the input's "
            "1 not used)");
  EXPECT_EQ(line_of(scheme.out, "seafloor"),
            "  seafloor    200 m at the source (last water point 401); exact: at its depth "
            "inside its cell");
  // A rotated step takes float only to auto's limit of the rotated step.
  EXPECT_NE(line_of(scheme.out, "precision").find("E = 0.0174 > 0.012"), std::string::npos)
      << scheme.out;
}

TEST(CheckScheme, BadRotationsAreRefused) {
  const std::string deck = std::string(PEMARCH_SOURCE_DIR) + "/examples/wedge/input-30m.txt";
  ScratchDir dir;
  for (const char* angle : {"-5", "91", "forty", ""}) {
    SCOPED_TRACE(angle);
    const auto run = run_program(dir, {}, {"--check", "--rotation", angle, deck});
    EXPECT_EQ(run.exit_status, 2);
  }
  const auto variable = run_program(dir, {{"PEMARCH_ROTATION", "120"}}, {deck});
  EXPECT_EQ(variable.exit_status, 2) << variable.out << variable.err;
  EXPECT_NE(variable.out.find("PEMARCH_ROTATION"), std::string::npos) << variable.out;
  const auto disagree = run_program(dir, {{"PEMARCH_ROTATION", "30"}}, {"--rotation", "45", deck});
  EXPECT_EQ(disagree.exit_status, 2);
  const auto rule = run_program(dir, {}, {"--seafloor", "stepped", deck});
  EXPECT_EQ(rule.exit_status, 2);
}

}  // namespace
}  // namespace pemarch
