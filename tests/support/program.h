// Test helpers: scratch directories and running the built program in them.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pemarch::testing {

// A fresh temporary directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names of the directory's entries, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// How a run of the program ended and what it printed.
struct ProgramRun {
  int exit_status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;        // the signal that ended it, or 0
  std::string out;       // standard output (the console)
  std::string err;       // standard error (diagnostics)
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Runs `program` (by default the built pemarch) with `dir` as working
// directory.  FORT1..FORT3 are removed from the environment unless `env` sets
// them; `env` entries are added.  A run that exceeds `timeout_seconds` is killed.
ProgramRun run_program(const ScratchDir& dir, const EnvList& env = {},
                       const std::vector<std::string>& args = {}, int timeout_seconds = 120,
                       const std::string& program = PEMARCH_BINARY);

// "pemarch: " (or "pemarch-double: "): how the program's diagnostics begin.
inline std::string diagnostic_tag(const std::string& program = PEMARCH_BINARY) {
  return std::filesystem::path(program).filename().string() + ": ";
}

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Lines joined with CR LF after each, as the program writes text records.
std::string crlf_lines(const std::vector<std::string>& lines);

}  // namespace pemarch::testing
