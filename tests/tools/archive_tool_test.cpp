// pemarch-archive: the archive it creates (record 1 and the zero data
// records, byte for byte, cells centred on the values or at literal edges),
// what it prints for an archive and a fallback file that the program's
// archive routine filled, also for an archive shorter than its axes and a
// fallback file of records of several element counts, the
// merge of archives filled separately, and its refusals of bad arguments and
// bad files (one line on stderr, exit status 2 or 1, nothing written).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/units.h"
#include "output/output.h"
#include "state/model_state.h"
#include "support/archive_signature.h"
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
  // By default the values given are the middles of the cells, so the axis
  // starts half a cell lower; --literal-edges takes them as the cells' starts.
  // Entry 20 is the element count, for programs of before; the signature
  // after the header block is what runs and readers go by.
  struct Case {
    std::vector<std::string> options;
    long records;
    std::vector<float> definition;
  } cases[] = {
      {{"--headings", "360"}, 1 + 10 * 3 * 360, {1, 0.5, 9.5, 10, 97.5, 107.5, 3, 50, 50, 1,
                                                 0, 359, 360, 0,  0,    0,     0, 0,  0,  2}},
      {{"--headings", "1", "--literal-edges"}, 1 + 10 * 3, {1, 1, 10, 10, 100, 110, 3, 50, 50, 1,
                                                            0, 0, 1,  0,  0,   0,   0, 0,  0,  2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    std::vector<std::string> args = {"create",  "a.res", "--elements", "2",   "--range", "1",
                                     "10",      "10",    "--freq",     "100", "110",     "3",
                                     "--depth", "50",    "50",         "1",   "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    expect_success(tool(args));
    std::string expected(static_cast<std::size_t>(c.records * 96), '\0');
    expected.replace(0, 80, bytes_of(c.definition));
    expected.replace(80, 16, testing::archive_signature(bytes_of(c.definition), 2));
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
            "200", "3", "--depth", "50", "60", "2", "--headings", "360", "--literal-edges"}));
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
            "  record 1 entries 1..20: 1 1 3 3 100 200 3 50 60 2 0 359 360 0 0 0 0 0 0 2\n"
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

// The CSV rows of dump-fallback: each record's number and the rest of its rows.
std::vector<std::pair<std::string, std::string>> csv_records(const std::string& csv) {
  std::vector<std::pair<std::string, std::string>> records;
  std::size_t at = csv.find('\n') + 1;  // after the column names
  while (at < csv.size()) {
    const std::size_t comma = csv.find(',', at), end = csv.find('\n', at);
    const std::string number = csv.substr(at, comma - at);
    const std::string rest = csv.substr(comma + 1, end - comma);
    if (records.empty() || records.back().first != number) records.emplace_back(number, "");
    records.back().second += rest;
    at = end + 1;
  }
  return records;
}

TEST_F(ArchiveToolTest, DumpFallbackSelectsTheRecordsOfOneElementCount) {
  // Three runs without an archive append to one fallback file: three records
  // of three elements (50 Hz), one of four, two of three (100 Hz).  Each
  // record is walked by its own length fields; those of one count are
  // printed, numbered by their place in the file, the others named in one
  // line on stderr.  Each run's records are those it writes alone.
  const std::string decks = std::string(PEMARCH_TEST_DATA) + "/archive/";
  std::vector<std::pair<std::string, std::string>> alone[3];
  int k = 0;
  for (const char* deck : {"run-50hz.txt", "run-4-elements.txt", "run-100hz.txt"}) {
    ScratchDir single;
    for (const ScratchDir* dir : {&single, &dir_}) {
      dir->write("fort.1", testing::read_file(decks + deck));
      ASSERT_EQ(testing::run_program(*dir).exit_status, 0) << deck;
    }
    dir_.write("single.res", single.read("ARYRESPs.res"));
    const ProgramRun run = tool({"dump-fallback", "single.res", "--csv"});
    expect_success(run);
    alone[k++] = csv_records(run.out);
  }
  auto numbered = [&](int run, std::vector<std::string> numbers) {
    std::vector<std::pair<std::string, std::string>> records;
    for (std::size_t j = 0; j < numbers.size(); ++j)
      records.emplace_back(numbers[j], alone[run][j].second);
    return records;
  };
  auto both = [](auto a, const auto& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string skipped = "pemarch-archive: ARYRESPs.res: ";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> records;
    std::string err;
  } cases[] = {
      {{}, both(numbered(0, {"1", "2", "3"}), numbered(2, {"5", "6"})),
       skipped + "5 records of element count 3 read, 1 record of element count 4 skipped\n"},
      {{"--elements", "3"}, both(numbered(0, {"1", "2", "3"}), numbered(2, {"5", "6"})),
       skipped + "5 records of element count 3 read, 1 record of element count 4 skipped\n"},
      {{"--elements", "4"}, numbered(1, {"4"}),
       skipped + "1 record of element count 4 read, 5 records of element count 3 skipped\n"},
      {{"--elements", "2"}, {},
       skipped + "0 records of element count 2 read, 6 records of element counts 3 and 4 "
                 "skipped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no --elements" : c.options[1]);
    std::vector<std::string> args = {"dump-fallback", "ARYRESPs.res", "--csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = tool(args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(csv_records(run.out), c.records);
  }
  const ProgramRun text = tool({"dump-fallback", "ARYRESPs.res", "--elements", "4"});
  EXPECT_EQ(text.out.substr(0, text.out.find("record 4\n") + 9),
            "fallback ARYRESPs.res\n  4 elements, 1 records\nrecord 4\n");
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
  const std::string four = std::string("\x04\0\0\0", 4);
  dir_.write("odd-length.res", fallback + four + "abcd" + four);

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
      {{"merge2", "a.res"}, 2, "unknown command"},
      {create, 1, "a.res: exists"},
      {create_b("--range", {"1", "10", "0"}), 2, "--range: COUNT must be"},
      {create_b("--freq", {"200", "100", "5"}), 2, "--freq: LAST must exceed FIRST"},
      {create_b("--depth", {"50", "50", "2"}), 2, "--depth: LAST must exceed FIRST"},
      {create_b("--range", {"1", "ten", "10"}), 2, "is not a finite single-precision number"},
      {create_b("--range", {"1", "10", "16777217"}), 2, "--range: COUNT must be"},
      {create_b("--freq", {"1e7", "1.0000002e7", "3"}), 2,
       "--freq: cells too narrow for single precision at 10000000"},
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
      {{"dump", "a.res", "--elements", "1"}, 1, "made for 2 elements (its signature in record 1), not 1"},
      {{"dump", "odd.res"}, 1, "not a whole number of 96-byte records"},
      {{"dump", "blank.res"}, 1, "record 1 has no grid definition"},
      {{"dump", "."}, 1, "not a regular file"},
      {{"merge", "m.res"}, 2, "merge: missing IN"},
      {{"merge", "m.res", "a.res", "--csv"}, 2, "unknown option '--csv'"},
      {{"dump-fallback", "odd-length.res"},
       1,
       "record 3 at byte 208: length 4 is not 20 reals and 0..100 complexes"},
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
  EXPECT_FALSE(dir_.exists("m.res"));
  EXPECT_EQ(dir_.read("a.res"), made);
}

TEST_F(ArchiveToolTest, DumpReadsAnArchiveShorterThanItsAxes) {
  // Range 1..3 km in 3 cells, one frequency and depth cell, one heading cell:
  // 4 records of 96 bytes.  2000 m is range cell 2, record 3.  Records beyond
  // the end of a file are empty; one that the end cuts through is damaged.
  expect_success(
      tool({"create", "ARYRESPd.res", "--elements", "2", "--range", "1", "3", "3", "--freq", "100",
            "100", "1", "--depth", "50", "50", "1", "--headings", "1"}));
  archive(100, 45.5, 2000, 50);
  const std::string full = dir_.read("ARYRESPd.res");
  // Record 1 as other tools make it: no signature, and anything in entry 20.
  std::string legacy = full;
  legacy.replace(76, 20, std::string(20, '\0'));
  legacy[79] = 0x7f;
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    std::string summary;  // the line after the first, or part of the refusal
  } cases[] = {
      {"record 1 alone", full.substr(0, 96), 0,
       "  the file ends after record 1; the records after it are empty\n"},
      {"record 1 cut to its header block", full.substr(0, 80), 1,
       "fit no element count 0..100 for its axes (give --elements)"},
      {"ends after the written record", full.substr(0, 3 * 96), 0,
       "  the file ends after record 3; the records after it are empty\n"},
      {"older tool, ends after the written record", legacy.substr(0, 3 * 96), 0,
       "  the file ends after record 3; the records after it are empty\n"},
      {"older tool, ends after an empty record", legacy.substr(0, 2 * 96), 1,
       "fit no element count 0..100 for its axes (give --elements)"},
      {"ends inside a record", full.substr(0, 3 * 96 - 8), 1,
       "ends inside record 3 (280 bytes, records of 2 elements)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("short.res", c.bytes);
    const ProgramRun run = tool({"dump", "short.res"});
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
      continue;
    }
    const std::size_t second = run.out.find('\n', run.out.find('\n') + 1) + 1;
    EXPECT_EQ(run.out.substr(second, c.summary.size()), c.summary) << run.out;
    const bool holds_record = c.bytes.size() >= 3 * 96;
    EXPECT_EQ(run.out.find("record 3  cells: range 2") != std::string::npos, holds_record);
    EXPECT_NE(
        run.out.find(holds_record ? "1 of 3 data records written" : "0 of 3 data records written"),
        std::string::npos);
  }
}

TEST_F(ArchiveToolTest, MergeJoinsArchivesFilledSeparately) {
  // Three machines' archives of the same axes: one.res with headings 0 and
  // 90, two.res with heading 180, three.res with heading 90 again (the same
  // run, the same bytes).  The merge holds all three cells.
  const std::vector<std::string> create = {
      "create",  "ARYRESPd.res", "--elements", "2", "--range", "5",  "5",  "1",
      "--freq",  "100",          "100",        "1", "--depth", "50", "50", "1",
      "--force", "--headings",   "360"};
  auto filled = [&](const std::string& name, std::vector<Real> headings) {
    expect_success(tool(create));
    for (Real heading : headings) archive(100, heading, 5000, 50);
    std::filesystem::rename("ARYRESPd.res", name);
    return dir_.read(name);
  };
  const std::string one = filled("one.res", {0, 90});
  const std::string two = filled("two.res", {180});
  filled("three.res", {90});
  const std::size_t record = 96;
  std::string expected = one;
  expected.replace(181 * record, record, two.substr(181 * record, record));  // heading cell 181

  const ProgramRun run = tool({"merge", "all.res", "one.res", "two.res", "three.res"});
  expect_success(run);
  EXPECT_EQ(run.out, "merged 3 written records of 3 archives into all.res\n");
  EXPECT_EQ(dir_.read("all.res"), expected);
  // --force replaces an existing file that is no input.
  expect_success(tool({"merge", "all.res", "two.res", "--force"}));
  EXPECT_EQ(dir_.read("all.res"), two);
}

TEST_F(ArchiveToolTest, MergeRefusesInputsThatDoNotFitAndWritesNothing) {
  auto make = [&](const std::string& name, const std::string& elements, const std::string& freq,
                  float pressure) {
    expect_success(
        tool({"create", "ARYRESPd.res", "--elements", elements, "--range", "5", "5", "1", "--freq",
              freq, freq, "1", "--depth", "50", "50", "1", "--headings", "360", "--force"}));
    pressure_(1) = Complex(pressure, 0);
    const Real ang_freq = static_cast<Real>(std::stof(freq)) * static_cast<Real>(6.2831855f);
    outhlad(units_, header_, ang_freq, 90, 5000, 50, std::stoi(elements), pressure_);
    std::filesystem::rename("ARYRESPd.res", name);
  };
  make("one.res", "2", "100", 1.5f);
  make("other-value.res", "2", "100", 2.5f);
  make("three-elements.res", "3", "100", 1.5f);
  make("other-axes.res", "2", "120", 1.5f);
  std::filesystem::create_hard_link("one.res", "link.res");
  dir_.write("there.res", "keep");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"merge", "m.res", "one.res", "other-value.res"},
       "record 92 (cells: range 1, frequency 1, depth 1, heading 91) is written differently in "
       "one.res and other-value.res: nothing merged"},
      {{"merge", "m.res", "one.res", "three-elements.res"},
       "three-elements.res: records of 3 elements, one.res: 2"},
      {{"merge", "m.res", "one.res", "other-axes.res"},
       "other-axes.res: record 1 entry 5 is 120, in one.res 100: not the same axes"},
      {{"merge", "link.res", "one.res"}, "link.res: is the input one.res"},
      {{"merge", "one.res", "one.res", "other-value.res", "--force"},
       "one.res: is the input one.res"},
      {{"merge", "there.res", "one.res"}, "there.res: exists (--force replaces it)"},
  };
  const std::vector<std::string> before = dir_.entries();
  for (const Case& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const ProgramRun run = tool(c.args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir_.entries(), before);  // no output, no temporary file left
  }
  EXPECT_EQ(dir_.read("there.res"), "keep");
}

}  // namespace
}  // namespace pemarch

namespace pemarch {
namespace {

// The commands of tools/archive/README.md, run as written from the checkout
// root (they use build/ of the default preset; the float program's tests
// alone run them, so that two test programs never share their files).
TEST(ArchiveToolReadme, CommandsRunAsWritten) {
  const std::filesystem::path root = PEMARCH_SOURCE_DIR;
  if (std::filesystem::path(PEMARCH_ARCHIVE_TOOL) != root / "build" / "pemarch-archive" ||
      sizeof(Real) != 4)
    GTEST_SKIP() << "the README's commands use build/ of the default preset";
  const std::string readme = testing::read_file(root / "tools/archive/README.md");
  std::string script = "set -e\n";
  for (std::size_t at = readme.find("```sh\n"); at != std::string::npos;
       at = readme.find("```sh\n", at)) {
    at += 6;
    const std::size_t end = readme.find("```", at);
    script += readme.substr(at, end - at);
    at = end + 3;
  }
  ScratchDir dir;
  dir.write("commands.sh", script);
  const std::string command = "cd '" + root.string() + "' && bash '" +
                              (dir / "commands.sh").string() + "' > '" +
                              (dir / "out.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << dir.read("out.txt");
  EXPECT_EQ(dir.read("out.txt"),
            "merged 8 written records of 2 archives into build/merge-example/merged.res\n"
            "8 of 720 data records written\n");
}

}  // namespace
}  // namespace pemarch
