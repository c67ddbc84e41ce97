// The bundled examples run end to end with their scripts and inputs, from
// another directory than the checkout and with absolute paths (the READMEs'
// own relative forms are run by readme_commands.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/program.h"

namespace pemarch {
namespace {

using testing::run_program;
using testing::ScratchDir;

const std::string examples = std::string(PEMARCH_SOURCE_DIR) + "/examples";
const std::string build_dir = std::filesystem::path(PEMARCH_BINARY).parent_path().string();

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Examples, WedgeRunsForBothReceivers) {
  ScratchDir dir;
  auto run = run_program(dir, {}, {PEMARCH_BINARY}, 300, examples + "/wedge/run.sh");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(count_lines(dir.read("build/wedge/30m/fort.2")), 800u);
  EXPECT_EQ(count_lines(dir.read("build/wedge/150m/fort.2")), 800u);
}

TEST(Examples, ArrayWritesFourHeadingsOfSixElements) {
  ScratchDir dir;
  auto run = run_program(dir, {{"FORT1", examples + "/array/input.txt"}});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(count_lines(dir.read("fort.3")), 4u * 7);
}

TEST(Examples, ArchiveIsCreatedFilledAndDumped) {
  ScratchDir dir;
  auto run = run_program(dir, {}, {build_dir}, 300, examples + "/archive/run.sh");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Four headings in frequency cell 2, depth cell 3, range cell 5.
  for (const char* record : {"record 76 ", "record 9076 ", "record 18076 ", "record 27076 "})
    EXPECT_NE(run.out.find(record), std::string::npos) << record << "\n" << run.out;
  EXPECT_TRUE(dir.exists("build/archive-run/ARYRESPd.res"));
  EXPECT_FALSE(dir.exists("build/archive-run/ARYRESPs.res"));
}

}  // namespace
}  // namespace pemarch
