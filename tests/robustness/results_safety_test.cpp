// No run damages another run's results.  One test per way a user's sweeps and accidents once lost or
// damaged data, each from its input under tests/data (runs/, and the byte
// fixture archive/ARYRESPd.res standing for an archive other runs filled):
// an archive made for another element count, an archive shorter than its
// axes, a value that rounding carries across a cell edge, units that name one
// file, run modes outside 1..3, and an array element at the source
// (interruptions: signals_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "robustness/run_checks.h"
#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ProgramRun;
using testing::ScratchDir;

const std::string data_dir = PEMARCH_TEST_DATA;
constexpr std::size_t fixture_record = 80 + 8 * 3;  // the byte fixture's records

std::string data(const std::string& name) { return testing::read_file(data_dir + "/" + name); }

std::string fixture() { return data("archive/ARYRESPd.res"); }

// The fixture as an older tool made it: no element count in record 1.
std::string fixture_without_count() {
  std::string bytes = fixture();
  bytes.replace(76, 4, std::string(4, '\0'));
  return bytes;
}

ProgramRun run_input(const ScratchDir& dir, const std::string& input,
                     const testing::EnvList& env = {}) {
  dir.write("fort.1", data(input));
  return testing::run_program(dir, env);
}

// An input with the run mode of its source line (line 2, fourth value) replaced.
std::string with_run_mode(std::string input, const std::string& run_mode) {
  std::size_t at = input.find('\n') + 1;
  for (int value = 0; value < 3; ++value) {
    at = input.find_first_not_of(' ', at);
    at = input.find(' ', at);
  }
  at = input.find_first_not_of(' ', at);
  return input.replace(at, input.find(' ', at) - at, run_mode);
}

ProgramRun run_tool(const ScratchDir& dir, const std::vector<std::string>& args) {
  return testing::run_program(dir, {}, args, 30, PEMARCH_ARCHIVE_TOOL);
}

TEST(ResultsSafety, AnArchiveOfAnotherElementCountIsLeftAsItIs) {
  // The fixture holds three-element records of other runs; this run has two
  // elements.  Its length tells, whatever entry 20 of record 1 holds (the
  // signature of pemarch-archive: tests/output/archive_signature_test.cpp).
  struct Case {
    const char* name;
    std::string archive;
    std::string console;
  } cases[] = {
      {"3 in entry 20 of record 1", fixture(),
       "    Nothing archived: ARYRESPd.res holds 721 records of 3 array elements (74984 bytes),"
       " this run has 2\r\n"},
      {"element count from the length", fixture_without_count(),
       "    Nothing archived: ARYRESPd.res holds 721 records of 3 array elements (74984 bytes),"
       " this run has 2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("ARYRESPd.res", c.archive);
    const ProgramRun run = run_input(dir, "runs/elements-2.txt");
    EXPECT_EQ(run.exit_status, 3) << run.err;
    EXPECT_EQ(run.out, c.console);  // once, for both headings
    EXPECT_TRUE(dir.read("ARYRESPd.res") == c.archive) << "the archive changed";
    EXPECT_FALSE(dir.exists("ARYRESPs.res"));
  }
}

TEST(ResultsSafety, AnArchiveShorterThanItsAxesTakesRecordsAndStaysReadable) {
  // The fixture cut after record 2 (its first written record); the 100 Hz run
  // writes records 3 and 363 beyond the end.  The records before stay, and
  // the tool lists the ones the file holds, with or without the count in record 1.
  for (const std::string& whole : {fixture(), fixture_without_count()}) {
    SCOPED_TRACE(whole == fixture() ? "element count in record 1" : "count from the last record");
    ScratchDir dir;
    const std::string cut = whole.substr(0, 2 * fixture_record);
    dir.write("ARYRESPd.res", cut);
    const ProgramRun run = run_input(dir, "archive/run-100hz.txt");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string after = dir.read("ARYRESPd.res");
    ASSERT_EQ(after.size(), 363 * fixture_record);
    EXPECT_EQ(after.substr(0, cut.size()), cut);
    // The run wrote the records the fixture holds for it, to rounding of the march.
    EXPECT_EQ(after.substr(2 * fixture_record, 80), whole.substr(2 * fixture_record, 80));
    EXPECT_EQ(after.substr(362 * fixture_record, 80), whole.substr(362 * fixture_record, 80));

    const ProgramRun dump = run_tool(dir, {"dump", "ARYRESPd.res"});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    for (const char* line : {"record 2  cells: range 1, frequency 1, depth 1, heading 1\n",
                             "record 3  cells: range 1, frequency 2, depth 1, heading 1\n",
                             "record 363  cells: range 1, frequency 2, depth 1, heading 181\n",
                             "  the file ends after record 363; the records after it are empty\n",
                             "3 of 720 data records written\n"})
      EXPECT_NE(dump.out.find(line), std::string::npos) << line << dump.out;
  }
}

TEST(ResultsSafety, NamedValuesLandInTheirOwnCells) {
  // 85 Hz into an archive made with --freq 60 100 9: by default the values
  // are the cells' middles and 85 Hz is cell 6 (record 7) however it rounds.
  // With literal edges 85 Hz is an edge: stored as 84.99999 in single
  // precision it lands in cell 5 (record 6), and the run says so.
  struct Case {
    const char* name;
    bool literal_edges;
    std::size_t record;
    std::string console;
  } cases[] = {
      {"cells centred on the values", false, 7, ""},
      {"literal edges", true, sizeof(Real) == 4 ? 6u : 7u,
       sizeof(Real) == 4 ? "    Warning: on a cell edge within rounding: frequency 84.99999 Hz"
                           " between cells 5 and 6, archived in 5\r\n"
                         : "    Warning: on a cell edge within rounding: frequency 85 Hz"
                           " between cells 5 and 6, archived in 6\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> create = {"create",     "ARYRESPd.res",
                                       "--elements", "3",
                                       "--range",    "0.5",
                                       "0.5",        "1",
                                       "--freq",     "60",
                                       "100",        "9",
                                       "--depth",    "20",
                                       "20",         "1",
                                       "--headings", "1"};
    if (c.literal_edges) create.push_back("--literal-edges");
    ASSERT_EQ(run_tool(dir, create).exit_status, 0);
    const ProgramRun run = run_input(dir, "runs/freq-85hz.txt");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, c.console);
    const ProgramRun dump = run_tool(dir, {"dump", "ARYRESPd.res", "--csv"});
    // The first row after the header line is of the record.
    std::string row = "\n";
    row.append(std::to_string(c.record)).append(",1,");
    EXPECT_EQ(dump.out.find(row), dump.out.find('\n')) << dump.out;
  }
}

TEST(ResultsSafety, UnitsThatNameOneFileAreRefusedBeforeAnythingIsWritten) {
  // Each case: the input and its run mode, how its files are named, and the
  // refusal, or (no refusal) the files the run leaves: a unit its run mode
  // does not use, and units that are no files, are left alone.  A symbolic
  // link is the file it leads to, also before that exists (the run's first
  // write would create it).
  // Links made before the run: a name, what it points to, hard or symbolic.
  struct Link {
    const char* name;
    const char* target;
    bool hard = false;
  };
  struct Case {
    const char* name;
    const char* input;
    const char* run_mode;
    testing::EnvList env;
    std::vector<Link> links;
    std::string console;
    std::vector<std::string> files;  // after a run that goes on
  } cases[] = {
      {"units 2 and 3, one path before creation",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "out.txt"}, {"FORT3", "./out.txt"}},
       {},
       "    unit 3 (./out.txt) and unit 2 (out.txt) are one file: refused, nothing written\r\n",
       {}},
      {"unit 2 on the input",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "fort.1"}},
       {},
       "    unit 2 (fort.1) and unit 1 (fort.1) are one file: refused, nothing written\r\n",
       {}},
      {"unit 3 on a hard link to the input",
       "runs/elements-2.txt",
       "2",
       {{"FORT3", "copy.txt"}},
       {{"copy.txt", "fort.1", true}},
       "    unit 3 (copy.txt) and unit 1 (fort.1) are one file: refused, nothing written\r\n",
       {}},
      {"the archive a symbolic link to the input",
       "runs/elements-2.txt",
       "3",
       {},
       {{"ARYRESPd.res", "fort.1"}},
       "    the results archive (ARYRESPd.res) and unit 1 (fort.1) are one file: refused,"
       " nothing written\r\n",
       {}},
      {"unit 2 a link to unit 3's file, which does not exist yet",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "fort.2l"}, {"FORT3", "fortX"}},
       {{"fort.2l", "fortX"}},
       "    unit 3 (fortX) and unit 2 (fort.2l) are one file: refused, nothing written\r\n",
       {}},
      {"unit 3 a link from another directory to unit 2's file, through two links",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "out.txt"}, {"FORT3", "sub/field"}},
       {{"sub/field", "../hop"}, {"hop", "./out.txt"}},
       "    unit 3 (sub/field) and unit 2 (out.txt) are one file: refused, nothing written\r\n",
       {}},
      {"a link to a file of its own is no other unit's file",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "fort.2l"}},
       {{"fort.2l", "tl.txt"}},
       "",
       {"fort.1", "fort.2l", "fort.3", "tl.txt"}},
      {"unit 2 on the input in run mode 2, which has no unit 2",
       "runs/elements-2.txt",
       "2",
       {{"FORT2", "fort.1"}},
       {},
       "",
       {"fort.1", "fort.3"}},
      {"units 2 and 3 on /dev/null",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "/dev/null"}, {"FORT3", "/dev/null"}},
       {},
       "",
       {"fort.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string input = with_run_mode(data(c.input), c.run_mode);
    dir.write("fort.1", input);
    for (const Link& link : c.links) {
      std::filesystem::create_directories((dir / link.name).parent_path());
      if (link.hard)
        std::filesystem::create_hard_link(dir / link.target, dir / link.name);
      else
        std::filesystem::create_symlink(link.target, dir / link.name);
    }
    const std::vector<std::string> before = dir.entries();
    const ProgramRun run = testing::run_program(dir, c.env);
    EXPECT_EQ(run.exit_status, c.console.empty() ? 0 : 3) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.console);
    EXPECT_EQ(dir.read("fort.1"), input);
    EXPECT_EQ(dir.entries(), c.console.empty() ? c.files : before);
  }
}

TEST(ResultsSafety, RunModesOtherThanOneToThreeAreRefused) {
  struct Case {
    const char* input;
    std::string console;
  } cases[] = {
      {"runs/run-mode-4.txt", "    Run mode must be 1, 2 or 3, found           4\r\n"},
      {"runs/run-mode-minus-1.txt", "    Run mode must be 1, 2 or 3, found          -1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    const ProgramRun run = run_input(dir, c.input);
    EXPECT_EQ(run.exit_status, 3) << run.err;
    EXPECT_EQ(run.out, c.console);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"fort.1"});
  }
}

TEST(ResultsSafety, AnArrayElementAtTheSourceIsRefusedBeforeAnyHeading) {
  // Heading 180 brings element 2 back to range 0, where the pressure has no
  // value: refused before the march, so that no heading is half written, in
  // run mode 2 (unit 3) as in run mode 3 (the archive other runs filled).
  const std::string refusal =
      "    Array element 2 lies at the source (range 0) for heading 180, where the pressure"
      " has no value\r\n";
  for (const char* run_mode : {"2", "3"}) {
    SCOPED_TRACE(std::string("run mode ") + run_mode);
    ScratchDir dir;
    dir.write("fort.1", with_run_mode(data("runs/element-at-source.txt"), run_mode));
    if (run_mode[0] == '3') dir.write("ARYRESPd.res", fixture());
    const ProgramRun run = testing::run_program(dir);
    EXPECT_EQ(run.exit_status, 3) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, refusal);
    EXPECT_FALSE(dir.exists("fort.3"));
    if (run_mode[0] == '3') {
      EXPECT_TRUE(dir.read("ARYRESPd.res") == fixture());
    }
  }
}

}  // namespace
}  // namespace pemarch
