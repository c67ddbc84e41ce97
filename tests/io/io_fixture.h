// Helpers for the I/O tests: a unit's file in a scratch directory named
// through its FORT<n> variable, and catching a fatal I/O error.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "io/run_end.h"
#include "io/units.h"
#include "support/program.h"

namespace pemarch::testing {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// Makes a directory the working directory for the lifetime of the object.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDir() { std::filesystem::current_path(previous_); }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// Unit 1 on a file "input" holding `content`, named by FORT1.
struct InputFile {
  explicit InputFile(const std::string& content) { dir.write("input", content); }
  std::string path() const { return (dir / "input").string(); }

  ScratchDir dir;
  ScopedEnv env{"FORT1", (dir / "input").string()};
  InputUnit unit{1};
};

// Runs `action` and returns the fatal I/O error it raised, if any.
inline std::optional<IoFailure> io_failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const IoFailure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace pemarch::testing
