// pemarch-archive on damaged files and interrupted work: repair cuts a torn
// archive back to its last whole record and takes the torn record out of a
// fallback file (keeping the whole records after it), saying what it drops;
// a merge stopped by any signal at any moment leaves no file but its inputs
// and, at most, its complete result; a merge onto a link writes through it
// keeping the mode; it lists the temporaries of stopped merges, counts the
// records it leaves out for their zero marker, and takes --elements for
// inputs that hold record 1 alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/units.h"
#include "output/output.h"
#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ProgramRun;
using testing::ScratchDir;

// Runs in a scratch directory, which is also the working directory of the
// archive routine that fills the archives; the previous one is restored.
class ArchiveRepairMergeTest : public ::testing::Test {
 protected:
  ArchiveRepairMergeTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    pressure_(1) = Complex(1.5f, -2.25f);
    pressure_(2) = Complex(3.0e-5f, 4.0e5f);
  }
  ~ArchiveRepairMergeTest() override { std::filesystem::current_path(previous_); }

  ProgramRun tool(const std::vector<std::string>& args, const testing::EnvList& env = {}) {
    return testing::run_program(dir_, env, args, 60, PEMARCH_ARCHIVE_TOOL);
  }

  // One archive call of the program for a run at `frequency` Hz, two elements.
  void archive(float frequency, Real heading, Real range_end, Real src_depth) {
    const Real ang_freq = static_cast<Real>(frequency) * static_cast<Real>(6.2831855f);
    header_ = ArchiveHeader{};
    outhlad(units_, header_, ang_freq, heading, range_end, src_depth, 2, pressure_);
  }

  ScratchDir dir_;
  std::filesystem::path previous_;
  Units units_;
  ArchiveHeader header_;
  Column<Complex> pressure_{max_elem};
};

// Two-element records of 96 bytes: cells centred on ranges 1, 2, 3 km,
// frequencies 100, 150, 200 Hz, depths 50, 60 m, one heading cell: 19 records.
const std::vector<std::string> small_archive = {
    "create", "ARYRESPd.res", "--elements", "2",       "--range", "1",  "3", "3",          "--freq",
    "100",    "200",          "3",          "--depth", "50",      "60", "2", "--headings", "1",
    "--force"};

TEST_F(ArchiveRepairMergeTest, RepairCutsATornFileBackToItsWholeRecordsAndSaysWhatItDrops) {
  ASSERT_EQ(tool(small_archive).exit_status, 0);
  archive(150, 0, 2000, 60);  // cells 2, 2, 2: record 12, bytes 1056..1151
  const std::string whole_archive = dir_.read("ARYRESPd.res");
  ASSERT_EQ(whole_archive.size(), 19u * 96);
  std::filesystem::rename("ARYRESPd.res", "whole.res");
  archive(100, 45.5, 5000, 50);
  archive(250, -90, 7500, 20);
  const std::string runs = dir_.read("ARYRESPs.res");  // two records of 104 bytes
  ASSERT_EQ(runs.size(), 208u);

  struct Case {
    const char* name;
    std::string bytes;
    std::string report;    // the line on stdout
    std::string repaired;  // the file after
  } cases[] = {
      {"archive cut inside a record a run wrote", whole_archive.substr(0, 1056 + 85),
       "f.res: archive of 2-element records (96 bytes): cut from 1141 bytes to 1056 bytes, "
       "dropping the first 85 bytes of record 12, which a run had written (heading 0 degrees, "
       "frequency 150 Hz, range 2000 m, source depth 60 m): run that cell again\n",
       whole_archive.substr(0, 1056)},
      {"archive cut inside an empty record", whole_archive.substr(0, 500),
       "f.res: archive of 2-element records (96 bytes): cut from 500 bytes to 480 bytes, "
       "dropping the first 20 bytes of record 6\n",
       whole_archive.substr(0, 480)},
      {"whole archive", whole_archive,
       "f.res: archive of 2-element records (96 bytes), 1824 bytes, whole: nothing to cut\n",
       whole_archive},
      {"fallback cut inside its third record", runs + runs.substr(0, 50),
       "f.res: fallback file: dropped 50 bytes at byte 208 (record 3: the end of the file cuts "
       "it after 50 of its 104 bytes); 2 whole records kept, 208 bytes\n",
       runs},
      {"fallback torn in the middle, whole records after",
       runs.substr(0, 104) + runs.substr(104, 60) + runs,
       "f.res: fallback file: dropped 60 bytes at byte 104 (record 2: its length fields disagree "
       "(96 and 0)); 1 whole record before it and 2 after it kept, 312 bytes\n",
       runs.substr(0, 104) + runs},
      {"whole fallback", runs, "f.res: fallback file, 208 bytes, 2 whole records: nothing to cut\n",
       runs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("f.res", c.bytes);
    ::chmod("f.res", 0640);
    const ProgramRun run = tool({"repair", "f.res"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.report);
    EXPECT_TRUE(dir_.read("f.res") == c.repaired);
    struct stat info {};
    ASSERT_EQ(::stat("f.res", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);  // also when the file was written anew
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"ARYRESPs.res", "f.res", "whole.res"}));
    // The readers take the repaired file.
    const char* reader = c.repaired[0] != '\0' ? "dump-fallback" : "dump";
    EXPECT_EQ(tool({reader, "f.res"}).exit_status, 0) << reader;
  }

  // What it cannot repair, with the file left as it is.
  std::string old_tool = whole_archive.substr(0, 1141);
  old_tool.replace(80, 16, std::string(16, '\0'));  // no signature: an archive of before
  struct Refusal {
    std::string bytes;
    std::vector<std::string> options;
    std::string message;
  } refusals[] = {
      {old_tool,
       {},
       "f.res: record 1 does not tell its element count (no signature of pemarch-archive "
       "create): give --elements N"},
      {whole_archive.substr(0, 1141),
       {"--elements", "3"},
       "f.res: made for 2 elements (its signature in record 1), not 3"},
      {"title\n100 20 30\n",
       {},
       "f.res: neither a results archive (entry 1 of record 1 is 1.18190355e+27, not 1) nor a "
       "fallback file (its first length field reads 1819568500)"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    dir_.write("f.res", r.bytes);
    std::vector<std::string> args = {"repair", "f.res"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const ProgramRun run = tool(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "pemarch-archive: " + r.message + "\n");
    EXPECT_TRUE(dir_.read("f.res") == r.bytes);
  }
  dir_.write("f.res", old_tool);
  EXPECT_EQ(tool({"repair", "f.res", "--elements", "2"}).exit_status, 0);
  EXPECT_EQ(dir_.read("f.res").size(), 1056u);
}

// The tool started in `dir`, its streams to files there, or nothing.
pid_t start_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                 bool named_temporary) {
  std::vector<std::string> argv_text = {PEMARCH_ARCHIVE_TOOL};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (named_temporary) setenv("PEMARCH_ARCHIVE_TEMPORARY", "named", 1);
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    // A signal ignored by the test runner would stay ignored in the tool.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST_F(ArchiveRepairMergeTest, AMergeStoppedAtAnyMomentLeavesNothingBehind) {
  // Two archives of 180,000 records (17 MB, sparse), a record written in
  // each: the stops fall before, during and after the merge's temporary
  // file, over 1.2 times the time an uninterrupted merge takes.
  for (const char* name : {"a.res", "b.res"}) {
    ASSERT_EQ(
        tool({"create", "ARYRESPd.res", "--elements", "2", "--range", "1", "10", "10", "--freq",
              "100", "190", "10", "--depth", "10", "50", "5", "--headings", "360", "--force"})
            .exit_status,
        0);
    archive(name[0] == 'a' ? 100 : 190, 30, 1000, 10);
    std::filesystem::rename("ARYRESPd.res", name);
  }
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun whole = tool({"merge", "out.res", "a.res", "b.res"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  const std::string merged = dir_.read("out.res");
  std::filesystem::remove("out.res");
  std::filesystem::remove("ARYRESPs.res");
  const std::vector<std::string> inputs = dir_.entries();
  std::printf("an uninterrupted merge: %.3f s\n", seconds);

  // An unnamed temporary goes with the process whatever ends it; a named one
  // is removed on the three stop signals.
  struct Case {
    int signal;
    bool named_temporary;  // the way of file systems without unnamed files
  } cases[] = {{SIGTERM, false}, {SIGKILL, false}, {SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}};
  constexpr int stops = 6;
  for (const Case& c : cases) {
    for (int k = 0; k < stops; ++k) {
      const double delay = seconds * 1.2 * k / (stops - 1);
      SCOPED_TRACE(::testing::Message()
                   << strsignal(c.signal) << (c.named_temporary ? ", named temporary" : "")
                   << " after " << delay << " s");
      ScratchDir work;
      for (const std::string& name : inputs)
        std::filesystem::create_hard_link(dir_ / name, work / name);
      const pid_t pid =
          start_tool(work.path(), {"merge", "out.res", "a.res", "b.res"}, c.named_temporary);
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      kill(pid, c.signal);
      const int status = wait_for(pid);
      std::vector<std::string> left = work.entries();
      left.erase(std::remove(left.begin(), left.end(), "stdout.txt"), left.end());
      if (WIFEXITED(status)) {
        // Done before the signal came: the whole merge, and nothing else.
        EXPECT_EQ(WEXITSTATUS(status), 0) << work.read("stdout.txt");
        ASSERT_TRUE(work.exists("out.res"));
        EXPECT_TRUE(work.read("out.res") == merged);
        left.erase(std::remove(left.begin(), left.end(), "out.res"), left.end());
      } else {
        EXPECT_EQ(WTERMSIG(status), c.signal);
        if (work.exists("out.res")) {
          EXPECT_TRUE(work.read("out.res") == merged) << "a merge named before it was whole";
          left.erase(std::remove(left.begin(), left.end(), "out.res"), left.end());
        }
      }
      EXPECT_EQ(left, inputs) << "debris of the merge";
    }
  }
}

TEST_F(ArchiveRepairMergeTest, MergeOntoALinkListsLeftoversCountsUnmarkedRecordsTakesElements) {
  ASSERT_EQ(tool(small_archive).exit_status, 0);
  archive(150, 0, 2000, 60);
  std::filesystem::rename("ARYRESPd.res", "in.res");
  const std::string input = dir_.read("in.res");

  // An OUT that is a link: written through, the link and the mode kept.
  std::filesystem::create_directory("store");
  dir_.write("store/out.res", "old");
  ::chmod("store/out.res", 0600);
  std::filesystem::create_symlink("store/out.res", "out.res");
  ProgramRun run = tool({"merge", "out.res", "in.res", "--force"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink("out.res"));
  EXPECT_TRUE(dir_.read("store/out.res") == input);
  struct stat info {};
  ASSERT_EQ(::stat("store/out.res", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A link to a file not there yet: the file is made where it points.
  std::filesystem::create_symlink("store/new.res", "new.res");
  EXPECT_EQ(tool({"merge", "new.res", "in.res"}).exit_status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink("new.res"));
  EXPECT_TRUE(dir_.read("store/new.res") == input);

  // What stopped merges of this version or of older ones left is named, not removed.
  dir_.write(".m.res.merge-Ab12Cd", std::string(300, 'x'));
  dir_.write("store/.out.res.merge-Zz9y8X", "x");
  // A record another tool filled without a marker is no run's record: left
  // out, and counted.
  std::string unmarked = input;
  unmarked[5 * 96 + 40] = 1;
  dir_.write("unmarked.res", unmarked);
  run = tool({"merge", "m.res", "in.res", "unmarked.res"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "merged 1 written records of 2 archives into m.res\n"
      "left out 1 records whose entry 1 is 0 but which hold other bytes: no run wrote them\n");
  EXPECT_EQ(run.err,
            "pemarch-archive: ./.m.res.merge-Ab12Cd (300 bytes) is left from a merge that was "
            "stopped, or belongs to one running now: remove it when no merge runs\n");
  EXPECT_TRUE(dir_.exists(".m.res.merge-Ab12Cd"));
  run = tool({"merge", "out.res", "in.res", "--force"});
  EXPECT_NE(run.err.find("store/.out.res.merge-Zz9y8X (1 bytes) is left from a merge"),
            std::string::npos)
      << run.err;

  // Inputs that hold record 1 alone, with nothing to tell their element count.
  dir_.write("head.res", input.substr(0, 80));
  run = tool({"merge", "h.res", "head.res"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("give --elements"), std::string::npos) << run.err;
  run = tool({"merge", "h.res", "head.res", "in.res", "--elements", "2"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "merged 1 written records of 2 archives into h.res\n");
}

}  // namespace
}  // namespace pemarch
