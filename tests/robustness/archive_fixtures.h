// The archive fixtures of the robustness tests: the byte fixture
// archive/ARYRESPd.res (three-element records of 104 bytes), the fallback
// records of the run archive/run-100hz.txt (two of 112 bytes), and the
// console record of a torn file.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "robustness/child_run.h"
#include "support/program.h"

namespace pemarch::testing::archive_files {

inline const std::string data_dir = PEMARCH_TEST_DATA;
inline constexpr std::size_t archive_record = 80 + 8 * 3;
inline constexpr std::size_t fallback_record = 8 + archive_record;

inline std::string fixture() { return testing::read_file(data_dir + "/archive/ARYRESPd.res"); }

// What the run leaves in the fallback file when it finds no archive: its two records.
inline std::string fallback_of_a_run() {
  testing::ScratchDir dir;
  dir.write("fort.1", testing::read_file(data_dir + "/archive/run-100hz.txt"));
  const testing::ChildRun run = testing::run_child(dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return dir.read("ARYRESPs.res");
}

inline std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int k = 0; k < times; ++k) all += text;
  return all;
}

inline std::string torn_record(const std::string& file, std::size_t size,
                               const std::string& where) {
  return "    Nothing archived: " + file + " is torn (" + std::to_string(size) +
         " bytes): " + where + "; pemarch-archive repair drops the torn record\r\n";
}

// Runs as another user where the test is root (who may write any file), so
// that a file without write permission is one for the run too.
inline constexpr int other_user = 65534;

}  // namespace pemarch::testing::archive_files
