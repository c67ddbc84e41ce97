// --check says beforehand what the run will say of its results files in run
// mode 3, and touches none of them: over a table of states of the archive and
// its fallback file, the check's status and finding against the run's status
// and console record, every file compared byte for byte before and after
// the check, and the fallback file after the run: its records kept, the
// run's appended.  From the fixtures of archive_fixtures.h.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "robustness/archive_fixtures.h"
#include "robustness/child_run.h"
#include "support/program.h"

namespace pemarch {
namespace {

using namespace testing::archive_files;
using testing::ChildLimits;
using testing::ChildRun;
using testing::ScratchDir;

// Every entry of the directory: its type and its bytes (a link: its target).
std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : dir.entries()) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(dir / name);
    std::string& entry = entries[name];
    if (std::filesystem::is_symlink(status)) {
      entry = "link " + std::filesystem::read_symlink(dir / name).string();
    } else if (std::filesystem::is_regular_file(status)) {
      entry = "file " + dir.read(name);
    } else {
      entry = "kind " + std::to_string(static_cast<int>(status.type()));
    }
  }
  return entries;
}

// A console record of the run as the check shows it: blanks as one, no line end.
std::string as_a_phrase(const std::string& record) {
  std::string out;
  for (char c : record) {
    if (c == '\r' || c == '\n' || (c == ' ' && (out.empty() || out.back() == ' '))) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(CheckAgreement, TheCheckSaysWhatTheRunWillSayOfItsResultsFiles) {
  // Each state of the two files against a three-element run (and one of four
  // elements): the run's status and its console record, which the check must
  // show as its error (refusal) or warning, with the matching status; the
  // check leaves every file as it was and makes none.
  const bool root = ::geteuid() == 0;
  const std::string deck = testing::read_file(data_dir + "/archive/run-100hz.txt");
  const std::string deck_of_4 = testing::read_file(data_dir + "/archive/run-4-elements.txt");
  const std::string archive = fixture();
  const std::string runs = fallback_of_a_run();
  std::string runs_of_4;
  {
    ScratchDir dir;
    dir.write("fort.1", deck_of_4);
    ASSERT_EQ(testing::run_child(dir.path()).exit_status, 0);
    runs_of_4 = dir.read("ARYRESPs.res");
  }
  std::string signed_for_4;
  {
    ScratchDir dir;
    const ChildRun create = testing::run_child(
        dir.path(), {}, {}, PEMARCH_ARCHIVE_TOOL,
        {"create", "ARYRESPd.res", "--elements", "4", "--range", "0.5", "0.5", "1", "--freq", "100",
         "100", "1", "--depth", "20", "20", "1", "--headings", "360"});
    ASSERT_EQ(create.exit_status, 0) << create.err;
    signed_for_4 = dir.read("ARYRESPd.res");
  }
  const std::string long_runs = repeated(runs, 5000);
  std::string no_marker = archive;
  no_marker.replace(0, 4, std::string(4, '\0'));
  const std::string no_archive =
      "record 2 (source line): run mode 3, and there is no ARYRESPd.res in the working "
      "directory: the records would be appended to ARYRESPs.res";
  enum class Kind { none, file, read_only, directory, link, fifo };
  struct Case {
    const char* name;
    Kind archive;
    std::string archive_bytes;
    std::string fallback_bytes;  // empty: no fallback file
    bool four_elements;          // the deck of four elements
    int run_status;
    const char* tag;                     // "error: ", "warning: " or nothing
    std::string said;                    // the run's console record (or the check's own error)
    std::vector<std::string> args = {};  // of both the check and the run
    bool fallback_directory = false;
  } cases[] = {
      {"absent", Kind::none, "", "", false, 0, "warning: ", no_archive},
      {"whole", Kind::file, archive, "", false, 0, "", ""},
      {"torn", Kind::file, archive.substr(0, 2 * archive_record + 40), "", false, 3, "error: ",
       torn_record("ARYRESPd.res", 248, "its end cuts record 3 after 40 of its 104 bytes")},
      {"torn, two source depths",
       Kind::file,
       archive.substr(0, 2 * archive_record + 40),
       "",
       false,
       3,
       "error: ",
       torn_record("ARYRESPd.res", 248, "its end cuts record 3 after 40 of its 104 bytes"),
       {"--source-depths", "20,30"}},
      {"another count by signature", Kind::file, signed_for_4, "", false, 3, "error: ",
       "    Nothing archived: ARYRESPd.res was made for 4 array elements (the signature of "
       "pemarch-archive in record 1), this run has 3\r\n"},
      {"another count by size", Kind::file, archive, "", true, 3, "error: ",
       "    Nothing archived: ARYRESPd.res holds 721 records of 3 array elements (74984 bytes), "
       "this run has 4\r\n"},
      {"no marker in record 1", Kind::file, no_marker, "", false, 3,
       "error: ", "  ERROR outhlad - No header info found \r\n"},
      {"empty", Kind::file, "", "", false, 36, "error: ",
       "record 2 (source line): ARYRESPd.res holds 0 bytes, fewer than the 80 of record 1's "
       "header block: the run would end with error 36 (attempt to access non-existent record)"},
      {"read-only", Kind::read_only, archive, "", false, 0, "warning: ",
       "    Warning: ARYRESPd.res exists but cannot be written (Permission denied): the records "
       "go to ARYRESPs.res\r\n"},
      {"a directory", Kind::directory, "", "", false, 0, "warning: ",
       "    Warning: ARYRESPd.res exists but cannot be written (it is a directory): the records "
       "go to ARYRESPs.res\r\n"},
      {"a dangling link", Kind::link, "", "", false, 0, "warning: ",
       "    Warning: ARYRESPd.res exists but cannot be written (it is a symbolic link to a "
       "missing file): the records go to ARYRESPs.res\r\n"},
      {"a FIFO", Kind::fifo, "", "", false, 0, "warning: ",
       "    Warning: ARYRESPd.res exists but cannot be written (it is not a regular file): the "
       "records go to ARYRESPs.res\r\n"},
      {"torn fallback", Kind::none, "", runs + runs.substr(0, 50), false, 3, "error: ",
       torn_record("ARYRESPs.res", 274,
                   "record 3 at byte 224: the end of the file cuts it after 50 of its 112 bytes")},
      // Whole records of other element counts are no damage: the run appends after them.
      {"fallback of another count", Kind::none, "", runs_of_4, false, 0, "warning: ", no_archive},
      {"fallback of mixed counts", Kind::none, "", runs + runs_of_4, false, 0,
       "warning: ", no_archive},
      // 1.12 MB of this run's records, then one run of four elements.
      {"long fallback of another count at its end", Kind::none, "", long_runs + runs_of_4, false, 0,
       "warning: ", no_archive},
      {"fallback a directory",
       Kind::none,
       "",
       "",
       false,
       38,
       "error: ",
       "record 2 (source line): the records would be appended to ARYRESPs.res, which cannot be "
       "written (it is a directory): the run would end with error 38",
       {},
       true},
      {"fallback of this run's count", Kind::none, "", runs, false, 0, "warning: ", no_archive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    dir.write("fort.1", c.four_elements ? deck_of_4 : deck);
    ChildLimits limits;
    switch (c.archive) {
      case Kind::none:
        break;
      case Kind::file:
        dir.write("ARYRESPd.res", c.archive_bytes);
        break;
      case Kind::read_only:
        dir.write("ARYRESPd.res", c.archive_bytes);
        ::chmod((dir / "ARYRESPd.res").c_str(), 0444);
        if (root) limits.user = other_user;  // root may write any file
        break;
      case Kind::directory:
        std::filesystem::create_directory(dir / "ARYRESPd.res");
        break;
      case Kind::link:
        std::filesystem::create_symlink("elsewhere/ARYRESPd.res", dir / "ARYRESPd.res");
        break;
      case Kind::fifo:
        ASSERT_EQ(::mkfifo((dir / "ARYRESPd.res").c_str(), 0666), 0);
        break;
    }
    if (!c.fallback_bytes.empty()) dir.write("ARYRESPs.res", c.fallback_bytes);
    if (c.fallback_directory) std::filesystem::create_directory(dir / "ARYRESPs.res");
    const auto before = snapshot(dir);
    std::vector<std::string> check_args = {"--check"};
    check_args.insert(check_args.end(), c.args.begin(), c.args.end());
    const ChildRun check = testing::run_child(dir.path(), {}, limits, PEMARCH_BINARY, check_args);
    EXPECT_TRUE(snapshot(dir) == before) << "the check changed or made a file";
    const ChildRun run = testing::run_child(dir.path(), {}, limits, PEMARCH_BINARY, c.args);
    EXPECT_EQ(run.exit_status, c.run_status) << run.out << run.err;
    // Refused by the run (3, or a fatal status) is an error of the check;
    // a warning of the run one of its warnings; a clean run no finding.
    const int check_status = c.run_status != 0 ? 3 : *c.tag ? 1 : 0;
    EXPECT_EQ(check.exit_status, check_status) << check.out;
    if (*c.tag) {
      const std::string line =
          c.tag + as_a_phrase(c.said.starts_with("record ")
                                  ? c.said
                                  : c.said.substr(c.said.find_first_not_of(' ')));
      const std::string shown =
          line.starts_with("warning: Warning: ") ? "warning: " + line.substr(18) : line;
      EXPECT_NE(check.out.find("\n" + shown + "\n"), std::string::npos) << shown << "\n"
                                                                        << check.out;
    }
    // The fallback file keeps its records; a run that goes on without an
    // archive to write appends its own after them.
    if (!c.fallback_directory) {
      const bool appends = c.run_status == 0 && c.archive != Kind::file;
      const std::string fallback_after = c.fallback_bytes + (appends ? runs : "");
      EXPECT_EQ(dir.exists("ARYRESPs.res"), !fallback_after.empty());
      if (!fallback_after.empty()) {
        EXPECT_TRUE(dir.read("ARYRESPs.res") == fallback_after);
      }
    }
    if (c.said.ends_with("\r\n")) {
      EXPECT_EQ(run.out, c.said);  // once, for both headings
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
}  // namespace pemarch
