// Running the built program as a child process under limits, for tests that
// run it thousands of times from several threads: a wall-clock limit (an
// alarm that survives exec), an optional file-size limit, optionally another
// user (for files that user may not write), and the console streams captured.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pemarch::testing {

struct ChildLimits {
  int seconds = 10;          // the run is killed by SIGALRM after this long
  long long file_size = -1;  // RLIMIT_FSIZE in bytes, or -1 for none
  int user = -1;             // the user (and group) id to run as, or -1: the test's own
};

struct ChildRun {
  int exit_status = -1;  // the exit status, or -1 when a signal ended the run
  int signal = 0;        // the signal that ended it, or 0
  bool timed_out = false;
  std::string out;  // standard output (the console)
  std::string err;  // standard error (diagnostics)
};

// Runs `program` with `dir` as working directory and `args`; the
// environment is the test's own without FORT1..FORT3, plus `env`.  Safe to
// call from several threads at once.
ChildRun run_child(const std::filesystem::path& dir,
                   const std::vector<std::pair<std::string, std::string>>& env = {},
                   const ChildLimits& limits = {}, const std::string& program = PEMARCH_BINARY,
                   const std::vector<std::string>& args = {});

}  // namespace pemarch::testing
