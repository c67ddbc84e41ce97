// pemarch-archive: the archive it creates (record 1 and the zero data
// records, byte for byte), what it prints for an archive and a fallback file
// that the program's archive routine filled, and its refusals of bad
// arguments and bad files (one line on stderr, exit status 2 or 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/units.h"
#include "output/output.h"
#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ProgramRun;
using testing::ScratchDir;

std::string bytes_of(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Runs in a scratch directory, which is also the working directory of the
// archive routine; the previous one is restored afterwards.
class ArchiveToolTest : public ::testing::Test {
 protected:
  ArchiveToolTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    pressure_(1) = Complex(1.5f, -2.25f);
    pressure_(2) = Complex(3.0e-5f, 4.0e5f);
  }
  ~ArchiveToolTest() override { std::filesystem::current_path(previous_); }

  ProgramRun tool(const std::vector<std::string>& args) {
    return testing::run_program(dir_, {}, args, 30, PEMARCH_ARCHIVE_TOOL);
  }

  // One archive call of the program for a run at `frequency` Hz.
  void archive(float frequency, Real heading, Real range_end, Real src_depth) {
    const Real ang_freq = static_cast<Real>(frequency) * static_cast<Real>(6.2831855f);
    outhlad(units_, header_, ang_freq, heading, range_end, src_depth, 2, pressure_);
  }

  ScratchDir dir_;
  std::filesystem::path previous_;
  Units units_;
  ArchiveHeader header_;
  Column<Complex> pressure_{max_elem};
};

void expect_success(const ProgramRun& run) {
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(ArchiveToolTest, CreateWritesTheGridDefinitionAndZeroRecords) {
  struct Case {
    std::string headings;
    long records;
    std::vector<float> definition;
  } cases[] = {
      {"360", 1 + 10 * 360, {1, 1,   10,  10, 100, 100, 1, 50, 50, 1,
                             0, 359, 360, 0,  0,   0,   0, 0,  0,  0}},
      {"1", 1 + 10, {1, 1, 10, 10, 100, 100, 1, 50, 50, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("headings " + c.headings);
    expect_success(
        tool({"create", "a.res", "--elements", "2", "--range", "1", "10", "10", "--freq", "100",
              "100", "1", "--depth", "50", "50", "1", "--headings", c.headings, "--force"}));
    std::string expected(static_cast<std::size_t>(c.records * 96), '\0');
    expected.replace(0, 80, bytes_of(c.definition));
    EXPECT_EQ(dir_.read("a.res"), expected);
  }
}

TEST_F(ArchiveToolTest, DumpShowsTheRecordsTheProgramWrote) {
  // Range 1..3 km and frequency 100..200 Hz in 3 cells each, source depth
  // 50..60 m in 2, 360 headings: 2000 m, 175 Hz and 60 m are cells 2, 2 and 2,
  // so heading 45.5 (cell 46) is record 1 + 2 + 3 x (1 + 2 x (1 + 3 x 45)) = 822
  // and -90 (cell 271) is record 4872.
  expect_success(
      tool({"create", "ARYRESPd.res", "--elements", "2", "--range", "1", "3", "3", "--freq", "100",
            "200", "3", "--depth", "50", "60", "2", "--headings", "360"}));
  archive(175, -90, 2000, 60);
  archive(175, 45.5, 2000, 60);

  const std::string csv =
      "record,range_cell,frequency_cell,depth_cell,heading_cell,heading_deg,frequency_hz,range_m,"
      "source_depth_m,element,pressure_re,pressure_im\n"
      "822,2,2,2,46,45.5,175,2000,60,1,1.5,-2.25\n"
      "822,2,2,2,46,45.5,175,2000,60,2,0.00003,400000\n"
      "4872,2,2,2,271,-90,175,2000,60,1,1.5,-2.25\n"
      "4872,2,2,2,271,-90,175,2000,60,2,0.00003,400000\n";
  for (const auto& args :
       {std::vector<std::string>{"dump", "ARYRESPd.res", "--csv"},
        std::vector<std::string>{"dump", "--elements", "2", "ARYRESPd.res", "--csv"}}) {
    const ProgramRun run = tool(args);
    expect_success(run);
    EXPECT_EQ(run.out, csv);
  }

  const ProgramRun text = tool({"dump", "ARYRESPd.res"});
  expect_success(text);
  EXPECT_EQ(text.out,
            "archive ARYRESPd.res\n"
            "  2 elements, records of 96 bytes, 6480 data records\n"
            "  range axis      1 to 3 km in 3 cells\n"
            "  frequency axis  100 to 200 Hz in 3 cells\n"
            "  depth axis      50 to 60 m in 2 cells\n"
            "  heading axis    0 to 359 degrees in 360 cells\n"
            "  record 1 entries 1..20: 1 1 3 3 100 200 3 50 60 2 0 359 360 0 0 0 0 0 0 0\n"
            "record 822  cells: range 2, frequency 2, depth 2, heading 46\n"
            "  heading 45.5 degrees, frequency 175 Hz, range 2000 m, source depth 60 m\n"
            "  element 1: 1.5 -2.25\n"
            "  element 2: 0.00003 400000\n"
            "record 4872  cells: range 2, frequency 2, depth 2, heading 271\n"
            "  heading -90 degrees, frequency 175 Hz, range 2000 m, source depth 60 m\n"
            "  element 1: 1.5 -2.25\n"
            "  element 2: 0.00003 400000\n"
            "2 of 6480 data records written\n");
}

TEST_F(ArchiveToolTest, DumpFallbackShowsTheRecordsInOrder) {
  archive(100, 45.5, 5000, 50);
  archive(250, -90, 7500, 20);
  const ProgramRun csv = tool({"dump-fallback", "ARYRESPs.res", "--csv"});
  expect_success(csv);
  EXPECT_EQ(csv.out,
            "record,heading_deg,frequency_hz,range_m,source_depth_m,element,pressure_re,"
            "pressure_im\n"
            "1,45.5,100,5000,50,1,1.5,-2.25\n"
            "1,45.5,100,5000,50,2,0.00003,400000\n"
            "2,-90,250,7500,20,1,1.5,-2.25\n"
            "2,-90,250,7500,20,2,0.00003,400000\n");
  const ProgramRun text = tool({"dump-fallback", "ARYRESPs.res", "--elements", "2"});
  expect_success(text);
  EXPECT_EQ(text.out,
            "fallback ARYRESPs.res\n"
            "  2 elements, 2 records\n"
            "record 1\n"
            "  heading 45.5 degrees, frequency 100 Hz, range 5000 m, source depth 50 m\n"
            "  element 1: 1.5 -2.25\n"
            "  element 2: 0.00003 400000\n"
            "record 2\n"
            "  heading -90 degrees, frequency 250 Hz, range 7500 m, source depth 20 m\n"
            "  element 1: 1.5 -2.25\n"
            "  element 2: 0.00003 400000\n");
}

TEST_F(ArchiveToolTest, RefusesBadArgumentsAndBadFiles) {
  // Fixtures: an archive of 2 elements (11 records of 96 bytes), the same
  // with a stray byte, one without a marker, and fallback files of 2 elements.
  const std::vector<std::string> create = {
      "create", "a.res", "--elements", "2",       "--range", "1",  "10", "10",         "--freq",
      "100",    "100",   "1",          "--depth", "50",      "50", "1",  "--headings", "1"};
  expect_success(tool(create));
  const std::string made = dir_.read("a.res");
  dir_.write("odd.res", made + "x");
  dir_.write("blank.res", std::string(made.size(), '\0'));
  archive(100, 45.5, 5000, 50);
  archive(250, -90, 7500, 20);
  const std::string fallback = dir_.read("ARYRESPs.res");
  dir_.write("cut.res", fallback.substr(0, fallback.size() - 4));
  std::string disagree = fallback;
  disagree[100] ^= 1;  // the first record's trailing length: 96 becomes 97
  dir_.write("disagree.res", disagree);

  // `create` for b.res with one option's values replaced, or the option added.
  auto create_b = [&](const std::string& option, const std::vector<std::string>& values) {
    std::vector<std::string> args = create;
    args[1] = "b.res";
    const auto at = std::find(args.begin(), args.end(), option);
    if (at == args.end()) {
      args.push_back(option);
      args.insert(args.end(), values.begin(), values.end());
    } else {
      std::copy(values.begin(), values.end(), at + 1);
    }
    return args;
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // part of the stderr line
  } cases[] = {
      {{}, 2, "missing command"},
      {{"merge", "a.res"}, 2, "unknown command"},
      {create, 1, "a.res: exists"},
      {create_b("--range", {"1", "10", "0"}), 2, "--range: COUNT must be"},
      {create_b("--freq", {"200", "100", "5"}), 2, "--freq: LAST must exceed FIRST"},
      {create_b("--depth", {"50", "50", "2"}), 2, "--depth: LAST must exceed FIRST"},
      {create_b("--range", {"1", "ten", "10"}), 2, "is not a finite single-precision number"},
      {create_b("--range", {"1", "10", "16777217"}), 2, "--range: COUNT must be"},
      {create_b("--elements", {"101"}), 2, "--elements: N must be 0..100"},
      {create_b("--elements", {"-1"}), 2, "--elements: N must be 0..100"},
      {create_b("--headings", {"7"}), 2, "--headings: 1 or 360"},
      {create_b("--bogus", {}), 2, "unknown option '--bogus'"},
      {create_b("--csv", {}), 2, "unknown option '--csv'"},
      {{"create", "b.res", "--elements", "2", "--range", "1", "10", "10"}, 2, "missing --freq"},
      {{"create", "b.res", "--elements", "2", "--range", "1", "10"}, 2, "--range needs 3"},
      {{"create", "b.res", "--elements", "100", "--range", "0", "1", "16777216", "--freq", "0", "1",
        "16777216", "--depth", "0", "1", "16777216", "--headings", "360"},
       2,
       "more records than a file can address"},
      {{"dump"}, 2, "missing FILE"},
      {{"dump", "a.res", "--force"}, 2, "unknown option '--force'"},
      {{"dump", "none.res"}, 1, "none.res: cannot open"},
      {{"dump", "a.res", "--elements", "1"}, 1, "holds 12 records of 1 elements, its axes need 11"},
      {{"dump", "odd.res", "--elements", "2"}, 1, "not a whole number of 96-byte records"},
      {{"dump", "odd.res"}, 1, "fit no element count"},
      {{"dump", "blank.res"}, 1, "record 1 has no grid definition"},
      {{"dump", "."}, 1, "not a regular file"},
      {{"dump-fallback", "ARYRESPs.res", "--elements", "3"}, 1, "length 96, records of 3"},
      {{"dump-fallback", "cut.res"}, 1, "record 2 at byte 104: truncated record"},
      {{"dump-fallback", "disagree.res"},
       1,
       "record 1 at byte 0: length fields disagree (96 and 97)"},
      {{"dump-fallback", "a.res"}, 1, "is not 20 reals and 0..100 complexes"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const ProgramRun run = tool(c.args);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  EXPECT_FALSE(dir_.exists("b.res"));
  EXPECT_EQ(dir_.read("a.res"), made);
}

}  // namespace
}  // namespace pemarch
