// Interruptions leave whole records: SIGTERM and SIGINT end the run between
// records, or at once while it waits on a unit (a FIFO, a stalled pipe), with
// one line on the standard error stream and by the signal; a console pipe
// closed early does not end it.  From the inputs under tests/data/runs and
// the byte fixture archive/ARYRESPd.res.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
#include <utility>
#include <vector>

#include "robustness/run_checks.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ScratchDir;

const std::string data_dir = PEMARCH_TEST_DATA;
constexpr std::size_t fixture_record = 80 + 8 * 3;  // the byte fixture's records

std::string data(const std::string& name) { return testing::read_file(data_dir + "/" + name); }

std::string fixture() { return data("archive/ARYRESPd.res"); }

// The state letter and the CPU time (of all its threads, in clock ticks) of
// process `pid`, from /proc/pid/stat; 0 and -1 when it cannot be read.
std::pair<char, long long> state_and_cpu(pid_t pid) {
  const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {0, -1};
  std::vector<std::string> fields;
  std::size_t at = close + 2;
  while (at < stat.size()) {
    const std::size_t end = std::min(stat.find(' ', at), stat.size());
    fields.push_back(stat.substr(at, end - at));
    at = end + 1;
  }
  // Fields 3 (state), 14 (utime) and 15 (stime), counted from 1 with the name 2.
  if (fields.size() < 13 || fields[0].empty()) return {0, -1};
  return {fields[0][0], std::stoll(fields[11]) + std::stoll(fields[12])};
}

// Waits (up to a minute) until `pid` sleeps and spends no CPU time over a
// few polls: blocked in a system call, as a run waiting on a FIFO is.  A
// fixed pause would signal a slow run (a sanitizer's on a loaded machine)
// while it still marches.
void wait_until_blocked(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  long long last = -1;
  int quiet = 0;
  while (std::chrono::steady_clock::now() < deadline && quiet < 4) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto [state, cpu] = state_and_cpu(pid);
    quiet = state == 'S' && cpu == last ? quiet + 1 : 0;
    last = cpu;
  }
}

// The program started in `dir` with its console and diagnostics in files
// there, or with its console a pipe whose reading end is closed already (a
// reader that has gone, as `pemarch | head -1` leaves it).
pid_t start_program(const ScratchDir& dir, bool console_pipe_closed,
                    const testing::EnvList& env = {}, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv_text = {PEMARCH_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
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
    // A signal the test runner ignores would stay ignored in the run.
    for (int signal : {SIGTERM, SIGINT}) ::signal(signal, SIG_DFL);
    execv(argv[0], argv.data());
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

// Waits at most `seconds`; a process still there then is killed, and the
// test fails rather than hangs.
int wait_at_most(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end: killed";
      kill(pid, SIGKILL);
      return wait_for(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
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
      {"runs/long-march.txt", SIGTERM, 0,
       testing::diagnostic_tag() + "stopped by SIGTERM at range "},
      {"runs/long-march.txt", SIGINT, 150,
       testing::diagnostic_tag() + "stopped by SIGINT at range "},
      {"runs/long-march.txt", SIGTERM, 300,
       testing::diagnostic_tag() + "stopped by SIGTERM at range "},
      {"runs/long-array.txt", SIGTERM, 50,
       testing::diagnostic_tag() + "stopped by SIGTERM after heading "},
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

TEST(ResultsSafety, StopSignalsEndARunThatWaitsOnItsUnits) {
  // A FIFO that nobody opens from the other end, a writer that stalls, or a
  // reader that reads nothing: the run waits, and SIGTERM or SIGINT end it
  // there, with the one line and by the signal, nothing more written.  The
  // archive files of run mode 3 (unit 10) wait alike; a FIFO for the archive
  // is passed over (it opens at once), its fallback file is waited on.
  struct Case {
    const char* name;
    testing::EnvList env;
    std::vector<std::string> args;
    bool writer_stalls;  // the input FIFO gets its first lines, then nothing
    int signal;
    std::string waiting;  // unit and file of the line
    const char* deck = "runs/mode-1.txt";
    std::vector<const char*> fifos = {};  // besides in.fifo and out.fifo
    bool reader_stalls = false;           // out.fifo is opened for reading, and never read
    std::string console = "";
  } cases[] = {
      {"input a FIFO nobody writes",
       {{"FORT1", "in.fifo"}},
       {},
       false,
       SIGTERM,
       "unit 1, file in.fifo"},
      {"input a FIFO whose writer stalls",
       {{"FORT1", "in.fifo"}},
       {},
       true,
       SIGINT,
       "unit 1, file in.fifo"},
      {"the check on a FIFO nobody writes",
       {{"FORT1", "in.fifo"}},
       {"--check"},
       false,
       SIGINT,
       "unit 1, file in.fifo"},
      {"unit 3 a FIFO nobody reads",
       {{"FORT3", "out.fifo"}},
       {},
       false,
       SIGTERM,
       "unit 3, file out.fifo"},
      // 400 records of transmission loss fill the pipe (one page) long before the end.
      {"unit 2 a FIFO whose reader reads nothing",
       {{"FORT2", "out.fifo"}, {"FORT3", "/dev/null"}},
       {},
       false,
       SIGINT,
       "unit 2, file out.fifo",
       "runs/mode-1.txt",
       {},
       true},
      {"the fallback file a FIFO nobody reads",
       {},
       {},
       false,
       SIGTERM,
       "unit 10, file ARYRESPs.res",
       "archive/run-100hz.txt",
       {"ARYRESPs.res"}},
      {"the archive and its fallback file FIFOs",
       {},
       {},
       false,
       SIGINT,
       "unit 10, file ARYRESPs.res",
       "archive/run-100hz.txt",
       {"ARYRESPd.res", "ARYRESPs.res"},
       false,
       "    Warning: ARYRESPd.res exists but cannot be written (it is not a regular file): the "
       "records go to ARYRESPs.res\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string input = data(c.deck);
    if (c.reader_stalls) input.replace(input.find("500.0 50.0 1"), 12, "20000.0 50.0 1");
    dir.write("fort.1", input);
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0644), 0);
    for (const char* fifo : c.fifos) ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0644), 0);
    int reader = -1;
    if (c.reader_stalls) {
      reader = open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    }
    testing::EnvList env = c.env;
    env.push_back({"PEMARCH_PRECISION", "float"});  // no note on a pipe read once
    const pid_t pid = start_program(dir, false, env, c.args);
    int writer = -1;
    if (c.writer_stalls) {
      writer = open((dir / "in.fifo").c_str(), O_WRONLY);  // waits for the run to open it
      const std::string head = input.substr(0, input.find('\n', input.find('\n') + 1) + 1);
      ASSERT_EQ(write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    }
    wait_until_blocked(pid);
    kill(pid, c.signal);
    const int status = wait_at_most(pid, 10);
    if (writer >= 0) close(writer);
    if (reader >= 0) close(reader);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(dir.read("stderr.txt"), testing::diagnostic_tag() + "stopped by " +
                                          (c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                          " while waiting for " + c.waiting +
                                          "; files end after their last whole record\n");
    EXPECT_EQ(dir.read("console.txt"), c.console);
    EXPECT_FALSE(dir.exists("fort.2"));
    EXPECT_FALSE(dir.exists("fort.3"));
  }
}

}  // namespace
}  // namespace pemarch
