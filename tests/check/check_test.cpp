// pemarch --check end to end: each small input under tests/data/check shows
// one mistake and gets exactly its one warning or error, with the exit status
// of its kind; the check writes no file; its summary comes before its findings.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"

namespace pemarch {
namespace {

using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

// Each test, and each row of the first one's table, starts from a new scratch directory, runs the
// built program there and judges it by its exit status, its printed lines and the files it leaves.
// The helpers split the output into lines and pick out the findings by their prefix. Inputs are
// passed by their path in the test data, or written to fort.1 where no input is named, so the
// directory holds only what the test and the programs it runs put there. Some tests make several
// runs in one directory, and there the order matters: later runs rely on files set up earlier.
const std::string data = std::string(PEMARCH_TEST_DATA) + "/check/";

// Line ends are dropped, and a newline at the end of the text adds no empty last line. Empty text
// gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Searching backwards from position 0 can match only at the start, so an indented line, or one
// with "error: " further in, is no finding.
bool is_finding(const std::string& line) {
  return line.rfind("warning: ", 0) == 0 || line.rfind("error: ", 0) == 0;
}

// Keeps the order of the output, so a test may compare the list as a whole or take its first
// entry.
std::vector<std::string> findings(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(out))
    if (is_finding(line)) found.push_back(line);
  return found;
}

TEST(Check, EachMistakeGetsItsFindingAndStatus) {
  struct Case {
    const char* input;
    int status;
    std::string finding;  // the start of the one finding line; empty: none
  };
  // The status goes with the prefix: 0 for no finding, 1 for a warning, 3 for an error. Numbers in
  // the texts can be checked by hand: in too-fine.txt, 150 m in steps of 0.001 m is 150000
  // intervals, hence 150001 grid points.
  const Case cases[] = {
      {"clean.txt", 0, ""},
      {"receiver-below-grid.txt", 1,
       "warning: record 2 (source line): receiver depth 450 m lies below the grid bottom at 150 m"},
      {"plot-below-grid.txt", 1,
       "warning: record 4 (depth line): plot depth 400 m lies below the grid bottom at 150 m"},
      {"source-in-bottom.txt", 1,
       "warning: record 2 (source line): source depth 120 m lies below the seafloor at 100 m"},
      {"receiver-in-absorbing-layer.txt", 1,
       "warning: record 2 (source line): receiver depth 140 m lies below the seafloor at 100 m at "
       "the source, in the absorbing layer (attenuation 19.5 dB per wavelength)"},
      {"coarse-grid.txt", 1,
       "warning: record 4 (depth line): depth step 2 m gives 7.5 points per wavelength"},
      {"long-step.txt", 1, "warning: record 3 (range line): range step 200 m is 13.3 wavelengths"},
      {"constraints-dropped-early.txt", 1,
       "warning: record 5 (rational line): the stability constraints are dropped at 5 m, near the "
       "start of a range-dependent run (the environment changes up to 500 m)"},
      {"range-in-km.txt", 1, "warning: record 3 (range line): maximum range 0.5 m is under 100 m"},
      {"frequency-in-khz.txt", 1,
       "warning: record 2 (source line): frequency 0.1 Hz is under 1 Hz"},
      {"profile-below-grid.txt", 1,
       "warning: record 9 (water sound speed profile, block 1): 2 points lie outside the grid, the "
       "first at depth 400 m"},
      {"skipped-value.txt", 1,
       "warning: record 3 (range line): \"2\" after the last value is not read"},
      {"run-mode-beyond-column-60.txt", 1,
       "warning: record 2 (source line): \"2\" beyond column 60 is not read"},
      {"run-mode-real.txt", 1,
       "warning: record 2 (source line): the fourth value is not an integer run mode"},
      {"values-spread.txt", 1, "warning: record 3 (range line): its values continue on line 4"},
      {"lines-never-read.txt", 1,
       "warning: record 17 (input): 8 lines from here on are never read"},
      {"archive-missing.txt", 1,
       "warning: record 2 (source line): run mode 3, and there is no ARYRESPd.res"},
      {"integer-as-real.txt", 3,
       "error: record 5 (rational line), item 2: \"4.0\" is not an integer"},
      {"syntax-error.txt", 3, "error: record 4 (depth line), item 2: \"0.5x\" is not a number"},
      {"ends-early.txt", 3,
       "error: record 8 (water sound speed profile, block 1): the input ends after this line"},
      {"too-fine.txt", 3,
       "error: Need to increase parameter mz to 150001 (record 4 (depth line): a depth step of "
       "0.001 m over 150 m needs 150001 grid points"},
      {"zero-reference-speed.txt", 3,
       "error: setup meets a floating-point fault (division by zero, invalid operation): the run "
       "would end there with exit status 73 or 65; record 5 (rational line): reference speed 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Made anew for each row, so a file left by one input cannot be blamed on the next.
    ScratchDir dir;
    ProgramRun run = run_program(dir, {}, {"--check", data + c.input});
    EXPECT_EQ(run.exit_status, c.status);
    // Findings, errors included, are expected on standard output; standard error stays empty even
    // with status 3.
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> found = findings(run.out);
    if (c.finding.empty()) {
      EXPECT_TRUE(found.empty()) << run.out;
    } else {
      // A wrong count ends the whole test here, so later rows are not tried; going on would index
      // a list that may be empty.
      ASSERT_EQ(found.size(), 1u) << run.out;
      // Only the start is compared, so a row may stop before the line's end, as the one for
      // coarse-grid.txt does. A line shorter than the expected text still fails.
      EXPECT_EQ(found[0].substr(0, c.finding.size()), c.finding) << found[0];
    }
    EXPECT_TRUE(dir.entries().empty());  // no file written, not even in run mode 1
  }
}

TEST(Check, SummaryComesFirstAndNamesTheRun) {
  ScratchDir dir;
  ProgramRun run = run_program(dir, {}, {"--check", data + "coarse-grid.txt"});
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  // The line count stands for "no finding yet", a value no index reaches.
  std::size_t first_finding = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Set once, at the first finding. From the next line on, every line must be a finding too, so
    // summary text after or between findings fails.
    if (is_finding(lines[i]) && first_finding == lines.size()) first_finding = i;
    if (i > first_finding) {
      EXPECT_TRUE(is_finding(lines[i])) << lines[i];
    }
  }
  // Cuts at the first "warning: ", so the texts below must stand before it. The summary's own
  // "result      warnings" does not cut it, as an "s" follows there instead of a colon.
  const std::string summary = run.out.substr(0, run.out.find("warning: "));
  // The figures agree with each other: 150 m in steps of 2 m is 75 intervals, so 76 points, and a
  // 15 m wavelength over 2 m gives the 7.5 points per wavelength of this input's warning.
  for (const char* expected :
       {"run mode    1: transmission loss", "source      100 Hz at 20 m, receiver at 30 m",
        "wavelength  15 m", "grid        76 points to 150 m, depth step 2 m",
        "range       99 steps of 5 m", "output      100 transmission-loss records",
        "rational    4 terms, 1 stability constraint, kept for the whole run", "memory",
        "run time    about", "result      warnings"})
    EXPECT_NE(summary.find(expected), std::string::npos) << expected << "\n" << summary;
}

TEST(Check, ReadsUnitOneAsARunDoesAndWritesNothing) {
  ScratchDir dir;
  dir.write("fort.1", testing::read_file(data + "clean.txt"));
  ProgramRun run = run_program(dir, {}, {"--check", "-C", "out"});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  // Taken from the binary's path, since the expected texts contain the program's name and would
  // break if it were built under another.
  const std::string program = std::filesystem::path(PEMARCH_BINARY).filename().string();
  EXPECT_NE(run.out.find(program + " --check fort.1"), std::string::npos);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fort.1"});  // not even the -C directory

  // fort.1 is still in the directory, so the error shows that FORT1 takes its place. The check
  // exits with 3 here, where a run without --check exits with 29 for a missing input.
  run = run_program(dir, {{"FORT1", "missing.txt"}}, {"--check"});
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(findings(run.out),
            std::vector<std::string>{"error: the input file missing.txt does not exist (" +
                                     program + ": severe (29): file not found, unit 1, file " +
                                     "missing.txt)"});
}

TEST(Check, LooksForTheArchiveWhereTheRunWrites) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "out");
  // Axes on which the deck's values lie on no cell edge (the run warns of one).
  ASSERT_EQ(
      run_program(dir, {},
                  {"create", "out/ARYRESPd.res", "--elements", "3", "--range", "0.5", "0.5", "1",
                   "--freq", "100", "100", "1", "--depth", "20", "20", "1", "--headings", "360"},
                  60, PEMARCH_ARCHIVE_TOOL)
          .exit_status,
      0);
  // This run and the next differ only in -C. With it the archive is found in out; without it the
  // same file goes unseen and the missing-archive warning gives status 1.
  ProgramRun run = run_program(dir, {}, {"--check", "-C", "out", data + "archive-missing.txt"});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  run = run_program(dir, {}, {"--check", data + "archive-missing.txt"});
  EXPECT_EQ(run.exit_status, 1) << run.out;
}

TEST(Check, NamesTheDepthOfEachFindingAboutOneInTheReport) {
  // Of three depths, 500 m lies below the 150 m grid (refused alone) and
  // 120 m below the seafloor at 100 m; the missing archive concerns the run.
  // The report names the depth of those about one, as the run's report does.
  ScratchDir dir;
  dir.write("fort.1",
            testing::read_file(std::string(PEMARCH_TEST_DATA) + "/archive/run-100hz.txt"));
  const ProgramRun check =
      run_program(dir, {}, {"--check", "--report", "check.json", "--source-depths", "20,120,500"});
  // The refused depth decides the status: 3, although the other findings alone would give 1.
  EXPECT_EQ(check.exit_status, 3) << check.out;
  const std::string report = dir.read("check.json");
  // Reads the report as text, not as JSON. It finds the first object that opens with this id, then
  // takes what follows its "source_depth" key up to the closing brace, so that key must come last
  // in the object: an ending of "source_depth": 500} gives "500". "none" means no such finding,
  // unlike "null", which is a finding tied to no single depth.
  auto depth_of = [&](const std::string& id) {
    const std::size_t at = report.find("{\"id\": \"" + id + "\"");
    if (at == std::string::npos) return std::string("none");
    const std::string key = "\"source_depth\": ";
    const std::size_t value = report.find(key, at) + key.size();
    return report.substr(value, report.find('}', value) - value);
  };
  EXPECT_EQ(depth_of("source_depth"), "500") << report;
  EXPECT_EQ(depth_of("source_below_seafloor"), "120") << report;
  EXPECT_EQ(depth_of("no_archive"), "null") << report;
  const ProgramRun run =
      run_program(dir, {}, {"--report", "run.json", "--source-depths", "20,120,500"});
  EXPECT_EQ(run.exit_status, 3);
  // The brace in the searched text makes 500 the whole value, so 5000 would not match.
  EXPECT_NE(dir.read("run.json").find("\"source_depth\": 500}"), std::string::npos);
}

}  // namespace
}  // namespace pemarch
