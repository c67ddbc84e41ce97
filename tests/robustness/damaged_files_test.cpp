// No run writes into a damaged archive file, and none passes over an archive
// without a word.  An archive or a fallback file that ends inside a record
// (an interrupted copy, a crash) takes nothing: one refusal record names the
// file, its size and the tear, the run goes on and exits 3; once
// `pemarch-archive repair` has cut the file back, the next run takes its
// records.  An archive that is there but cannot be written is named by a
// warning before the fallback file takes the records, and runs that fill one
// archive at once never take one another's writes for a tear.  From the byte fixture
// archive/ARYRESPd.res (three-element records of 104 bytes) and the run
// archive/run-100hz.txt, which writes records 3 and 363 (or two fallback
// records of 112 bytes).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "robustness/archive_fixtures.h"
#include "robustness/child_run.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ChildLimits;
using testing::ChildRun;
using testing::ScratchDir;

using namespace testing::archive_files;

TEST(DamagedFiles, AFileThatEndsInsideARecordTakesNothingUntilRepaired) {
  const std::string archive = fixture();
  const std::string runs = fallback_of_a_run();
  ASSERT_EQ(runs.size(), 2 * fallback_record);
  const std::string long_runs = repeated(runs, 5000);  // 1.12 MB: judged by its last record
  struct Case {
    const char* name;
    const char* file;      // the file the run would write
    std::string contents;  // before the run
    std::string refusal;   // empty: a sound file, which takes the records
  } cases[] = {
      {"archive cut inside record 3, the run's own cell", "ARYRESPd.res",
       archive.substr(0, 2 * archive_record + 40),
       torn_record("ARYRESPd.res", 248, "its end cuts record 3 after 40 of its 104 bytes")},
      {"archive cut inside record 500, beyond the run's first cell", "ARYRESPd.res",
       archive.substr(0, 499 * archive_record + 7),
       torn_record("ARYRESPd.res", 499 * archive_record + 7,
                   "its end cuts record 500 after 7 of its 104 bytes")},
      {"archive cut after record 2", "ARYRESPd.res", archive.substr(0, 2 * archive_record), ""},
      {"fallback cut inside its third record", "ARYRESPs.res", runs + runs.substr(0, 50),
       torn_record("ARYRESPs.res", 274,
                   "record 3 at byte 224: the end of the file cuts it after 50 of its 112 bytes")},
      {"fallback torn in the middle, whole records after", "ARYRESPs.res",
       runs.substr(0, fallback_record) + runs.substr(fallback_record, 60) + runs,
       torn_record("ARYRESPs.res", 396,
                   "record 2 at byte 112: its length fields disagree (104 and 0)")},
      {"fallback of whole records", "ARYRESPs.res", runs, ""},
      {"long fallback cut inside its last record", "ARYRESPs.res", long_runs + runs.substr(0, 30),
       torn_record("ARYRESPs.res", long_runs.size() + 30,
                   "the record that ends the file is not whole (its length fields disagree)")},
      {"long fallback of whole records", "ARYRESPs.res", long_runs, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("fort.1", testing::read_file(data_dir + "/archive/run-100hz.txt"));
    dir.write(c.file, c.contents);
    const bool archive_case = std::string(c.file) == "ARYRESPd.res";
    for (const char* strict : {"", "--strict"}) {
      if (c.refusal.empty() && *strict) continue;
      const std::vector<std::string> args =
          *strict ? std::vector<std::string>{strict} : std::vector<std::string>{};
      const ChildRun run = testing::run_child(dir.path(), {}, {}, PEMARCH_BINARY, args);
      EXPECT_EQ(run.err, "");
      if (c.refusal.empty()) {
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, "");
        continue;
      }
      EXPECT_EQ(run.exit_status, 3) << strict;
      EXPECT_EQ(run.out, c.refusal);  // once, for both headings
      EXPECT_TRUE(dir.read(c.file) == c.contents) << "the damaged file changed";
      EXPECT_EQ(dir.exists(archive_case ? "ARYRESPs.res" : "ARYRESPd.res"), false);
    }
    if (c.refusal.empty()) {
      // The records follow the file's last whole record.
      const std::string after = dir.read(c.file);
      EXPECT_EQ(after.substr(0, c.contents.size()), c.contents);
      EXPECT_EQ(after.size(),
                archive_case ? 363 * archive_record : c.contents.size() + runs.size());
      continue;
    }
    // Repaired, the file takes the run's records after its whole ones.  The
    // fixture is older than the signature that tells its element count.
    std::vector<std::string> repair_args = {"repair", c.file};
    if (archive_case) repair_args.insert(repair_args.end(), {"--elements", "3"});
    const ChildRun repair =
        testing::run_child(dir.path(), {}, {}, PEMARCH_ARCHIVE_TOOL, repair_args);
    EXPECT_EQ(repair.exit_status, 0) << repair.err;
    const std::string repaired = dir.read(c.file);
    const ChildRun again = testing::run_child(dir.path());
    EXPECT_EQ(again.exit_status, 0) << again.out;
    EXPECT_EQ(again.out, "");
    const std::string after = dir.read(c.file);
    if (archive_case) {
      EXPECT_EQ(repaired.size() % archive_record, 0u);
      EXPECT_EQ(after.size(), std::max<std::size_t>(363 * archive_record, repaired.size()));
    } else {
      EXPECT_EQ(after, repaired + runs);
    }
  }
}

TEST(DamagedFiles, RunsThatExtendOneArchiveAtOnceSeeNoTear) {
  // Twelve runs at once, one frequency cell each, 36 headings, into an
  // archive that holds record 1 alone: every write extends the file, which
  // the system grows page by page, so a run may look at its end while another
  // run's record is half in.  No run may take that for a tear.
  constexpr int runs = 12;
  ScratchDir dir;
  const ChildRun create = testing::run_child(
      dir.path(), {}, {}, PEMARCH_ARCHIVE_TOOL,
      {"create", "ARYRESPd.res", "--elements", "4", "--range", "0.3", "0.3", "1", "--freq", "100",
       "210", std::to_string(runs), "--depth", "30", "30", "1", "--headings", "360"});
  ASSERT_EQ(create.exit_status, 0) << create.err;
  std::filesystem::resize_file(dir / "ARYRESPd.res", 80 + 8 * 4);
  for (int k = 0; k < runs; ++k) {
    testing::InputDeck deck;
    deck.source = std::to_string(100 + 10 * k) + ".0 30 50 3";
    deck.range = "300 50 1";
    deck.elements = {"0 0.1 4"};
    deck.headings = {"0 350 36"};
    dir.write("in-" + std::to_string(k) + ".txt", deck.text());
  }
  std::vector<ChildRun> results(runs);
  std::vector<std::thread> threads;
  for (int k = 0; k < runs; ++k)
    threads.emplace_back([&, k] {
      results[static_cast<std::size_t>(k)] =
          testing::run_child(dir.path(), {{"FORT1", "in-" + std::to_string(k) + ".txt"}});
    });
  for (auto& t : threads) t.join();
  for (const ChildRun& run : results) {
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ChildRun dump =
      testing::run_child(dir.path(), {}, {}, PEMARCH_ARCHIVE_TOOL, {"dump", "ARYRESPd.res"});
  EXPECT_EQ(dump.exit_status, 0) << dump.err;
  EXPECT_NE(dump.out.find(std::to_string(runs * 36) + " of 4320 data records written"),
            std::string::npos)
      << dump.out.substr(dump.out.size() - std::min<std::size_t>(200, dump.out.size()));
}

TEST(DamagedFiles, AnArchiveThatCannotBeWrittenIsNamedBeforeTheFallbackTakesTheRecords) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    const char* why;  // in the warning; empty: no archive, no warning
  } cases[] = {
      {"read-only", "Permission denied"},
      {"another user's, private", "Permission denied"},
      {"a directory", "it is a directory"},
      {"a link to a missing file", "it is a symbolic link to a missing file"},
      {"no archive", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    if (name == "another user's, private" && !root) continue;  // no other user to be
    ScratchDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    dir.write("fort.1", testing::read_file(data_dir + "/archive/run-100hz.txt"));
    ChildLimits limits;
    if (name == "read-only" || name == "another user's, private") {
      dir.write("ARYRESPd.res", fixture());
      ::chmod((dir / "ARYRESPd.res").c_str(), name == "read-only" ? 0444 : 0600);
      if (root) {
        limits.user = other_user;
        if (name != "read-only") {
          ASSERT_EQ(::chown((dir / "ARYRESPd.res").c_str(), 65533, 65533), 0);
        }
      }
    } else if (name == "a directory") {
      std::filesystem::create_directory(dir / "ARYRESPd.res");
    } else if (name == "a link to a missing file") {
      std::filesystem::create_symlink("elsewhere/ARYRESPd.res", dir / "ARYRESPd.res");
    }
    const std::string warning =
        *c.why ? "    Warning: ARYRESPd.res exists but cannot be written (" + std::string(c.why) +
                     "): the records go to ARYRESPs.res\r\n"
               : "";
    for (const char* strict : {"", "--strict"}) {
      std::filesystem::remove(dir / "ARYRESPs.res");
      const std::vector<std::string> args =
          *strict ? std::vector<std::string>{strict} : std::vector<std::string>{};
      const ChildRun run = testing::run_child(dir.path(), {}, limits, PEMARCH_BINARY, args);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, warning);  // once, for both headings
      EXPECT_EQ(run.exit_status, *strict && *c.why ? 4 : 0);
      EXPECT_EQ(dir.read("ARYRESPs.res").size(), 2 * fallback_record);
    }
    if (dir.exists("ARYRESPd.res") && std::filesystem::is_regular_file(dir / "ARYRESPd.res")) {
      EXPECT_TRUE(dir.read("ARYRESPd.res") == fixture());
    }
  }
}

}  // namespace
}  // namespace pemarch
