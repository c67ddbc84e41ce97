// Files that cannot be written: a unit-2 or unit-3 file on a full device or
// named like a directory ends the run with error 38 for its unit; a write
// beyond the file-size limit (a full device, emulated with RLIMIT_FSIZE in
// the child) ends it with error 38 too, and every file keeps its earlier
// records whole and intact: units 2 and 3, the results archive and its
// fallback file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "robustness/child_run.h"
#include "robustness/run_checks.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ChildLimits;
using testing::ChildRun;
using testing::InputDeck;
using testing::ScratchDir;

std::string severe(int unit, const std::string& file) {
  return testing::diagnostic_tag() + "severe (38): error during write, unit " + std::to_string(unit) + ", file " +
         file + "\n";
}

TEST(FailingFiles, UnwritableUnitFileIsAWriteError) {
  struct Case {
    const char* name;
    const char* source;  // run mode in record 2
    const char* variable;
    const char* file;  // "dir" is made a directory first
    int unit;
    std::vector<std::string> entries;  // what the directory holds afterwards
  };
  const Case cases[] = {
      // Unit 3's header record is the first write of run mode 1, then unit 2.
      {"unit 2 on a full device", "100 20 30", "FORT2", "/dev/full", 2, {"fort.1", "fort.3"}},
      {"unit 3 on a full device", "100 20 30", "FORT3", "/dev/full", 3, {"fort.1"}},
      {"unit 2 a directory", "100 20 30", "FORT2", "dir", 2, {"dir", "fort.1", "fort.3"}},
      {"unit 3 a directory", "100 20 30", "FORT3", "dir", 3, {"dir", "fort.1"}},
      {"unit 2, no such directory", "100 20 30", "FORT2", "none/fort.2", 2, {"fort.1", "fort.3"}},
      {"run mode 2, unit 3 on a full device", "100 20 30 2", "FORT3", "/dev/full", 3, {"fort.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    InputDeck deck;
    deck.source = c.source;
    deck.elements = {"0 0.1 3"};
    deck.headings = {"0 90 2"};
    dir.write("fort.1", deck.text());
    if (std::string(c.file) == "dir") std::filesystem::create_directory(dir / "dir");
    ChildRun run = testing::run_child(dir.path(), {{c.variable, c.file}});
    EXPECT_EQ(run.exit_status, 38);
    EXPECT_EQ(run.err, severe(c.unit, c.file));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.entries(), c.entries);
    if (dir.exists("fort.3")) {
      EXPECT_EQ(dir.read("fort.3").size(), 12u);  // the header record
    }
  }
}

// A run mode 1 case with a field record at every range.
InputDeck field_deck() {
  InputDeck deck;
  deck.range = "1000 50 1";
  deck.depth = "150 1 10 100";
  return deck;
}

TEST(FailingFiles, FileSizeLimitKeepsWholeRecordsOfUnitsTwoAndThree) {
  ScratchDir full;
  full.write("fort.1", field_deck().text());
  ChildRun reference = testing::run_child(full.path());
  ASSERT_EQ(reference.exit_status, 0) << reference.err;
  const std::string tl = full.read("fort.2");
  const std::string field = full.read("fort.3");
  ASSERT_EQ(tl.size(), 20u * 32);  // ranges 50, 100, ..., 1000

  // Limits inside the header record, inside the first records and far into
  // the march; each file is cut by the limit wherever its own records stand.
  for (long long limit : {0LL, 3LL, 12LL, 13LL, 31LL, 32LL, 40LL, 100LL, 333LL, 500LL, 639LL}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ScratchDir dir;
    dir.write("fort.1", field_deck().text());
    ChildRun run = testing::run_child(dir.path(), {}, ChildLimits{10, limit});
    EXPECT_TRUE(testing::run_end_problems(run).empty()) << run.err;
    EXPECT_EQ(run.exit_status, 38);
    EXPECT_TRUE(run.err == severe(2, "fort.2") || run.err == severe(3, "fort.3")) << run.err;
    EXPECT_TRUE(testing::output_file_problems(dir.path()).empty());
    // Whole records, the same as the full run's, and nothing beyond the limit.
    for (const char* name : {"fort.2", "fort.3"}) {
      if (!dir.exists(name)) continue;
      const std::string bytes = dir.read(name);
      const std::string& whole = std::string(name) == "fort.2" ? tl : field;
      EXPECT_LE(static_cast<long long>(bytes.size()), limit) << name;
      EXPECT_EQ(bytes, whole.substr(0, bytes.size())) << name;
    }
  }
}

TEST(FailingFiles, FileSizeLimitKeepsWholeRecordsOfHeadingsWrittenAtOnce) {
  // Run mode 2 writes a heading's records in one system call: a limit inside
  // them leaves every whole record before it, as records written one by one.
  InputDeck deck;
  deck.source = "100 30 50 2";
  deck.range = "300 50 1";
  deck.elements = {"0 0.1 4"};
  deck.headings = {"0 350 36"};
  ScratchDir full;
  full.write("fort.1", deck.text());
  ChildRun reference = testing::run_child(full.path());
  ASSERT_EQ(reference.exit_status, 0) << reference.err;
  const std::string text = full.read("fort.3");
  for (long long limit : {1LL, 40LL, 130LL, 1000LL, 2500LL}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ASSERT_LT(limit, static_cast<long long>(text.size()));
    ScratchDir dir;
    dir.write("fort.1", deck.text());
    ChildRun run = testing::run_child(dir.path(), {}, ChildLimits{10, limit});
    EXPECT_EQ(run.exit_status, 38);
    EXPECT_EQ(run.err, severe(3, "fort.3"));
    // The longest run of whole records within the limit.
    const std::size_t whole =
        limit < 2 ? std::string::npos : text.rfind("\r\n", static_cast<std::size_t>(limit) - 2);
    const std::size_t expected = whole == std::string::npos ? 0 : whole + 2;
    EXPECT_EQ(dir.exists("fort.3") ? dir.read("fort.3") : std::string(), text.substr(0, expected));
  }
}

// Run mode 3 over 36 headings 10 degrees apart, so that every heading's
// record lies beyond the one before in the archive.
InputDeck archive_deck() {
  InputDeck deck;
  deck.source = "100 30 50 3";
  deck.range = "300 50 1";
  deck.elements = {"0 0.1 4"};
  deck.headings = {"0 350 36"};
  return deck;
}
constexpr std::size_t record_bytes = 80 + 8 * 4;

// Record 1 of an archive for four elements: range 0..1 km in 2 cells,
// 100 Hz, source depth 30 m, one-degree heading cells; no data record yet.
std::string archive_record_one() {
  float entries[record_bytes / 4] = {1, 0, 1, 2, 100, 100, 1, 30, 30, 1, 0, 359, 360};
  return std::string(reinterpret_cast<const char*>(entries), sizeof entries);
}

TEST(FailingFiles, ArchiveOnAFullDeviceKeepsEveryEarlierRecord) {
  ScratchDir full;
  full.write("fort.1", archive_deck().text());
  full.write("ARYRESPd.res", archive_record_one());
  ChildRun reference = testing::run_child(full.path());
  ASSERT_EQ(reference.exit_status, 0) << reference.err;
  ASSERT_EQ(reference.out, "");
  const std::string archive = full.read("ARYRESPd.res");
  ASSERT_GT(archive.size(), 300 * record_bytes);  // heading 350 lies near the end

  // Limits that fall inside a record, on a record's end and within record 1.
  for (long long limit : {100LL, 1000LL, 30000LL, 30016LL, 31000LL}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ScratchDir dir;
    dir.write("fort.1", archive_deck().text());
    dir.write("ARYRESPd.res", archive_record_one());
    ChildRun run = testing::run_child(dir.path(), {}, ChildLimits{10, limit});
    EXPECT_TRUE(testing::run_end_problems(run).empty()) << run.err;
    EXPECT_EQ(run.exit_status, 38);
    EXPECT_EQ(run.err, severe(10, "ARYRESPd.res"));
    const std::string bytes = dir.read("ARYRESPd.res");
    // No torn record: whole records only, each the one the full run wrote
    // (or not yet written), the grid definition untouched.
    EXPECT_EQ(bytes.size() % record_bytes, 0u);
    EXPECT_LE(static_cast<long long>(bytes.size()), std::max<long long>(limit, record_bytes));
    EXPECT_EQ(bytes, archive.substr(0, bytes.size()));
    std::size_t written = 0;
    for (std::size_t at = record_bytes; at < bytes.size(); at += record_bytes)
      written += bytes.compare(at, record_bytes, std::string(record_bytes, '\0')) != 0;
    if (limit >= 1000) {
      EXPECT_GT(written, 0u);  // the headings before the failing one
    }
  }
}

TEST(FailingFiles, FallbackFileOnAFullDeviceKeepsEveryEarlierRecord) {
  // An earlier run's records, then this run's, appended: the limit falls in
  // the middle of this run's records.
  ScratchDir full;
  full.write("fort.1", archive_deck().text());
  ASSERT_EQ(testing::run_child(full.path()).exit_status, 0);
  const std::string earlier = full.read("ARYRESPs.res");
  ASSERT_EQ(testing::run_child(full.path()).exit_status, 0);
  const std::string both = full.read("ARYRESPs.res");
  const std::size_t record = 8 + 80 + 8 * 4;
  ASSERT_EQ(earlier.size(), 36 * record);

  for (long long extra : {0LL, 1LL, 119LL, 120LL, 1000LL, 3000LL}) {
    SCOPED_TRACE("limit " + std::to_string(extra) + " bytes past the earlier run's");
    ScratchDir dir;
    dir.write("fort.1", archive_deck().text());
    dir.write("ARYRESPs.res", earlier);
    ChildRun run = testing::run_child(
        dir.path(), {}, ChildLimits{10, static_cast<long long>(earlier.size()) + extra});
    EXPECT_EQ(run.exit_status, 38);
    EXPECT_EQ(run.err, severe(10, "ARYRESPs.res"));
    const std::string bytes = dir.read("ARYRESPs.res");
    EXPECT_EQ(bytes.size() % record, 0u);
    EXPECT_EQ(bytes.size(), earlier.size() + static_cast<std::size_t>(extra) / record * record);
    EXPECT_EQ(bytes, both.substr(0, bytes.size()));
    EXPECT_TRUE(testing::output_file_problems(dir.path()).empty());
  }
}

TEST(FailingFiles, InputThatIsNoTextIsAReadError) {
  // A directory cannot be read; a device that never ends a line is no text.
  for (const char* input : {"dir", "/dev/zero"}) {
    SCOPED_TRACE(input);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "dir");
    ChildRun run = testing::run_child(dir.path(), {{"FORT1", input}});
    EXPECT_EQ(run.exit_status, 39);
    EXPECT_EQ(run.err,
              testing::diagnostic_tag() + "severe (39): error during read, unit 1, file " + std::string(input) + "\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"dir"});
  }

  // A line of 48 MiB is still a record, read in time linear in its length.
  ScratchDir dir;
  InputDeck deck;
  deck.title = std::string(48 << 20, ' ') + "title";
  dir.write("fort.1", deck.text());
  ChildRun run = testing::run_child(dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
}

TEST(FailingFiles, ArchiveFilesThatCannotBeUsed) {
  struct Case {
    const char* name;
    const char* directory;  // made a directory before the run
    int status;
    std::string err;
    std::string console;
    std::size_t fallback_records;
  };
  const Case cases[] = {
      // An archive that cannot be opened as a file is as good as missing:
      // every heading goes to the fallback file, after a warning naming it.
      {"archive a directory", "ARYRESPd.res", 0, "",
       "    Warning: ARYRESPd.res exists but cannot be written (it is a directory): the records "
       "go to ARYRESPs.res\r\n",
       36},
      {"fallback file a directory", "ARYRESPs.res", 38, severe(10, "ARYRESPs.res"), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("fort.1", archive_deck().text());
    std::filesystem::create_directory(dir / c.directory);
    ChildRun run = testing::run_child(dir.path());
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.console);
    EXPECT_TRUE(testing::output_file_problems(dir.path()).empty());
    if (c.fallback_records > 0) {
      EXPECT_EQ(dir.read("ARYRESPs.res").size(), c.fallback_records * (8 + 80 + 8 * 4));
    }
  }
}

}  // namespace
}  // namespace pemarch
