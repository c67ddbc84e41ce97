// No run damages another run's results, and every interruption leaves whole
// records.  One test per way a user's sweeps and accidents once lost or
// damaged data, each from its input under tests/data (runs/, and the byte
// fixture archive/ARYRESPd.res standing for an archive other runs filled):
// an archive made for another element count, an archive shorter than its
// axes, a value that rounding carries across a cell edge, units that name one
// file, a console pipe closed early, SIGTERM and SIGINT, run modes outside
// 1..3, and an array element at the source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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

// The program started in `dir` with its console and diagnostics in files
// there, or with its console a pipe whose reading end is closed already (a
// reader that has gone, as `pemarch | head -1` leaves it).
pid_t start_program(const ScratchDir& dir, bool console_pipe_closed,
                    const testing::EnvList& env = {}) {
  int console[2];
  if (pipe(console) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> names{"FORT1", "FORT2", "FORT3"};
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    for (const auto& name : names) unsetenv(name.c_str());
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int out = console_pipe_closed
                        ? console[1]
                        : open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    close(console[0]);
    execl(PEMARCH_BINARY, PEMARCH_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(console[0]);
  close(console[1]);
  return pid;
}

// Waits for the process; the status as waitpid gives it.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(ResultsSafety, AnArchiveOfAnotherElementCountIsLeftAsItIs) {
  // The fixture holds three-element records of other runs; this run has two
  // elements.  Record 1 says three in entry 20; without it, the length does.
  struct Case {
    const char* name;
    std::string archive;
    std::string console;
  } cases[] = {
      {"element count in record 1", fixture(),
       "    Nothing archived: ARYRESPd.res was made for 3 array elements (record 1, entry 20),"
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
  // does not use, and units that are no files, are left alone.
  struct Case {
    const char* name;
    const char* input;
    const char* run_mode;
    testing::EnvList env;
    const char* link;  // a hard link to fort.1, or a symbolic link when it starts with @
    std::string console;
    std::vector<std::string> files;  // after a run that goes on
  } cases[] = {
      {"units 2 and 3, one path before creation",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "out.txt"}, {"FORT3", "./out.txt"}},
       nullptr,
       "    unit 3 (./out.txt) and unit 2 (out.txt) are one file: refused, nothing written\r\n",
       {}},
      {"unit 2 on the input",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "fort.1"}},
       nullptr,
       "    unit 2 (fort.1) and unit 1 (fort.1) are one file: refused, nothing written\r\n",
       {}},
      {"unit 3 on a hard link to the input",
       "runs/elements-2.txt",
       "2",
       {{"FORT3", "copy.txt"}},
       "copy.txt",
       "    unit 3 (copy.txt) and unit 1 (fort.1) are one file: refused, nothing written\r\n",
       {}},
      {"the archive a symbolic link to the input",
       "runs/elements-2.txt",
       "3",
       {},
       "@ARYRESPd.res",
       "    the results archive (ARYRESPd.res) and unit 1 (fort.1) are one file: refused,"
       " nothing written\r\n",
       {}},
      {"unit 2 on the input in run mode 2, which has no unit 2",
       "runs/elements-2.txt",
       "2",
       {{"FORT2", "fort.1"}},
       nullptr,
       "",
       {"fort.1", "fort.3"}},
      {"units 2 and 3 on /dev/null",
       "runs/mode-1.txt",
       "1",
       {{"FORT2", "/dev/null"}, {"FORT3", "/dev/null"}},
       nullptr,
       "",
       {"fort.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string input = with_run_mode(data(c.input), c.run_mode);
    dir.write("fort.1", input);
    if (c.link != nullptr && c.link[0] == '@')
      std::filesystem::create_symlink("fort.1", dir / (c.link + 1));
    else if (c.link != nullptr)
      std::filesystem::create_hard_link(dir / "fort.1", dir / c.link);
    const std::vector<std::string> before = dir.entries();
    const ProgramRun run = testing::run_program(dir, c.env);
    EXPECT_EQ(run.exit_status, c.console.empty() ? 0 : 3) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.console);
    EXPECT_EQ(dir.read("fort.1"), input);
    EXPECT_EQ(dir.entries(), c.console.empty() ? c.files : before);
  }
}

TEST(ResultsSafety, AClosedConsolePipeDoesNotEndTheRun) {
  // The first heading's console record meets a pipe nobody reads: the write
  // fails quietly and the two later headings still reach the archive.
  ScratchDir dir;
  dir.write("fort.1", data("runs/console-pipe.txt"));
  dir.write("ARYRESPd.res", fixture());
  const int status = wait_for(start_program(dir, true));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);  // the heading outside the archive
  EXPECT_EQ(dir.read("stderr.txt"), "");
  const std::string after = dir.read("ARYRESPd.res");
  // Headings 10 and 20: 50 Hz (frequency cell 1 of 2), heading cells 11 and
  // 21: records 1 + 1 + 2 x 10 = 22 and 42.
  for (std::size_t record : {22, 42}) {
    float entries[2];
    std::memcpy(entries, after.data() + (record - 1) * fixture_record, sizeof entries);
    EXPECT_EQ(entries[0], 1.0f) << "record " << record;
    EXPECT_EQ(entries[1], record == 22 ? 10.0f : 20.0f);
  }
}

TEST(ResultsSafety, StopSignalsEndTheRunBetweenRecords) {
  // SIGTERM or SIGINT during a march that writes a record to units 2 and 3
  // at every step, or during an array phase: the run ends by the signal after
  // its last whole record, with one line on the standard error stream.
  struct Case {
    const char* input;
    int signal;
    int delay_ms;  // after the first record is on disk
    std::string stopped;
  } cases[] = {
      {"runs/long-march.txt", SIGTERM, 0, testing::diagnostic_tag() + "stopped by SIGTERM at range "},
      {"runs/long-march.txt", SIGINT, 150, testing::diagnostic_tag() + "stopped by SIGINT at range "},
      {"runs/long-march.txt", SIGTERM, 300, testing::diagnostic_tag() + "stopped by SIGTERM at range "},
      {"runs/long-array.txt", SIGTERM, 50, testing::diagnostic_tag() + "stopped by SIGTERM after heading "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.input << ", " << strsignal(c.signal) << " after " << c.delay_ms << " ms");
    ScratchDir dir;
    dir.write("fort.1", data(c.input));
    const std::string first_file =
        c.input == std::string("runs/long-march.txt") ? "fort.2" : "fort.3";
    // Float, which auto would not choose for this grid: its console stays empty.
    const pid_t pid =
        start_program(dir, false, {{"PEMARCH_THREADS", "2"}, {"PEMARCH_PRECISION", "float"}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(dir.exists(first_file) && std::filesystem::file_size(dir / first_file) > 0) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    kill(pid, c.signal);
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string err = dir.read("stderr.txt");
    EXPECT_EQ(err.rfind(c.stopped, 0), 0u) << err;
    EXPECT_NE(err.find("; files end after their last whole record\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(dir.read("console.txt"), "");
    EXPECT_TRUE(testing::output_file_problems(dir.path()).empty());

    if (first_file == "fort.2") {
      // Units 2 and 3 stop at the same step: a field record (after unit 3's
      // header record) for every transmission-loss record, the last one at
      // the range the line names.
      const std::string tl = dir.read("fort.2");
      ASSERT_EQ(tl.size() % 32, 0u);
      const auto records = testing::unformatted_records(dir.read("fort.3"));
      ASSERT_TRUE(records.has_value());
      EXPECT_EQ(records->size(), tl.size() / 32 + 1);
      const double last_range = std::strtod(tl.substr(tl.size() - 32, 15).c_str(), nullptr);
      const double named = std::strtod(err.c_str() + c.stopped.size(), nullptr);
      EXPECT_NEAR(named, last_range, 1e-6 * last_range);
    } else {
      // Whole headings only: a heading record and 100 element records each.
      const std::string text = dir.read("fort.3");
      const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      EXPECT_GT(lines, 0u);
      EXPECT_EQ(lines % 101, 0u) << lines;
    }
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
