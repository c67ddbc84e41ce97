// The files of a run, byte for byte, against those that the program made
// before the array phase ran in lanes (tests/data/array: decks and what they
// gave): every deck, with 1, 2 and 8 threads, leaves the same files, console,
// diagnostic and exit status; the machine's own arithmetic gives the fused set
// where the machine has FMA, PEMARCH_PORTABLE=1 the portable set everywhere.
// Covered: a full circle of mirror pairs, a half circle with no two headings
// alike, a narrow last batch, repeats and single headings, zero and negative
// element steps, run modes 1, 2 and 3 (archive and fallback file), and a
// floating-point fault in a heading in the middle of a batch.  A value of
// PEMARCH_PORTABLE other than 0 or 1 is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "march/march.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::read_file;
using testing::run_program;
using testing::ScratchDir;

const std::filesystem::path data = std::filesystem::path(PEMARCH_TEST_DATA) / "array";

struct Case {
  const char* name;  // the folder of its expected files
  const char* deck;
  bool archive;  // the run starts from a results archive
};
const Case cases[] = {
    {"full-circle", "full-circle.txt", false},
    {"half-circle", "half-circle.txt", false},
    {"mixed", "mixed.txt", false},
    {"archive", "archive.txt", true},
    {"fallback", "archive.txt", false},
    {"march", "march.txt", false},
    {"fault", "fault.txt", false},
};

// The expected files of a case: file name to bytes, the console, diagnostic
// and status entries included.
std::map<std::string, std::string> expected_files(const std::string& set, const Case& c) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(data / "expected" / set / c.name))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

void expect_run_gives(const Case& c, const std::map<std::string, std::string>& expected,
                      const testing::EnvList& env) {
  ScratchDir dir;
  dir.write("fort.1", read_file(data / c.deck));
  if (c.archive) {
    // Record 1's definition, and zeros wherever no record has been written.
    const std::string& filled = expected.at("ARYRESPd.res");
    dir.write("ARYRESPd.res", filled.substr(0, 80) + std::string(filled.size() - 80, '\0'));
  }
  const testing::ProgramRun run = run_program(dir, env);
  EXPECT_EQ(std::to_string(run.exit_status) + "\n", expected.at("status"));
  EXPECT_EQ(run.out, expected.at("console"));
  EXPECT_EQ(run.err, expected.at("diagnostic"));
  std::vector<std::string> names;
  for (const auto& [name, bytes] : expected)
    if (name != "status" && name != "console" && name != "diagnostic") names.push_back(name);
  names.push_back("fort.1");
  std::sort(names.begin(), names.end());
  ASSERT_EQ(dir.entries(), names);
  for (const std::string& name : names) {
    if (name == "fort.1") continue;
    EXPECT_TRUE(dir.read(name) == expected.at(name)) << name << " differs";
  }
}

class ArrayPhaseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::is_same_v<Real, float>) GTEST_SKIP() << "the files of the single-precision program";
  }
};

TEST_F(ArrayPhaseFiles, AreThoseOfTheProgramBeforeWhateverTheThreads) {
  for (const char* portable : {"0", "1"}) {
    const bool fused = portable[0] == '0' && fused_arithmetic();
    const std::string set = fused ? "fma" : "portable";
    for (const Case& c : cases) {
      const auto expected = expected_files(set, c);
      for (const char* threads : {"1", "2", "8"}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", PEMARCH_PORTABLE=" << portable
                                          << ", PEMARCH_THREADS=" << threads);
        expect_run_gives(c, expected,
                         {{"PEMARCH_THREADS", threads}, {"PEMARCH_PORTABLE", portable}});
      }
    }
  }
}

TEST_F(ArrayPhaseFiles, TheTwoArithmeticsGiveDifferentBits) {
  // Otherwise the test above could not tell PEMARCH_PORTABLE from the default.
  for (const Case& c : cases) {
    const auto fused = expected_files("fma", c), portable = expected_files("portable", c);
    EXPECT_NE(fused, portable) << c.name;
  }
}

TEST(PortableSetting, AValueOtherThan0Or1IsRefused) {
  for (const char* value : {"2", "yes", "01", " 1"}) {
    SCOPED_TRACE(value);
    ScratchDir dir;
    dir.write("fort.1", read_file(data / "march.txt"));
    const testing::ProgramRun run = run_program(dir, {{"PEMARCH_PORTABLE", value}});
    EXPECT_EQ(run.exit_status, 2);  // as an option that cannot be used
    EXPECT_EQ(run.out,
              std::string("    PEMARCH_PORTABLE must be 0 or 1, found '") + value + "'\r\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"fort.1"});  // nothing read, nothing written
  }
}

}  // namespace
}  // namespace pemarch
