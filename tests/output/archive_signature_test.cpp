// Which archives a run of mode 3 writes into: only what cannot be there by
// chance tells it the archive's element count, the signature pemarch-archive
// writes into the unused rest of record 1, else the file's size against its
// axes.  Archives made by other tools, with anything in entries 14 to 20 and
// in the rest of record 1, take the run's records wherever the size fits;
// archives made for another count are left as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/program.h"

namespace pemarch {
namespace {

using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

const std::string deck = std::string(PEMARCH_TEST_DATA) + "/archive/run-4-elements.txt";

std::string bytes_of(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Record 1 as another tool might write it: the one cell of the deck's run
// (0.5 km, 100 Hz, 20 m, one heading cell), entries 14 to 19 its own, entry
// 20 as given, and its own bytes in the rest of the record; then `records` - 1
// empty data records of `n_elem` elements.
std::string foreign_archive(float entry_20, int n_elem, int records) {
  const std::vector<float> header = {1,   0.5f, 0.5f, 1,    100,   100,   1,   20,  20, 1,
                                     0,   0,    1,    -3.5f, 1e30f, 7,    0.1f, 42, 2,  entry_20};
  const std::size_t record = 80 + 8 * static_cast<std::size_t>(n_elem);
  std::string bytes(record * static_cast<std::size_t>(records), '\0');
  bytes.replace(0, 80, bytes_of(header));
  const std::string note = "made by another tool; 4 elems?";
  bytes.replace(80, std::min(note.size(), record - 80), note.substr(0, record - 80));
  return bytes;
}

ProgramRun run_into(ScratchDir& dir, const std::string& archive) {
  dir.write("ARYRESPd.res", archive);
  return run_program(dir, {}, {deck});
}

ProgramRun tool(ScratchDir& dir, const std::vector<std::string>& args) {
  return run_program(dir, {}, args, 30, PEMARCH_ARCHIVE_TOOL);
}

TEST(ArchiveSignature, ArchivesOfOtherToolsTakeTheRecordsWhereTheSizeFits) {
  const float values[] = {20.5f, 2, 6, -7, std::numeric_limits<float>::quiet_NaN(), 0, 4,
                          3.4e38f};
  for (float entry_20 : values) {
    SCOPED_TRACE("entry 20 = " + std::to_string(entry_20));
    ScratchDir dir;
    const std::string before = foreign_archive(entry_20, 4, 2);
    const ProgramRun run = run_into(dir, before);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    const std::string after = dir.read("ARYRESPd.res");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 112), before.substr(0, 112)) << "record 1 changed";
    float marker = 0, count = 0;
    std::memcpy(&marker, after.data() + 112, 4);
    std::memcpy(&count, after.data() + 112 + 76, 4);
    EXPECT_EQ(marker, 1.0f);
    EXPECT_EQ(count, 4.0f);  // entry 20 of the data record: the run's own count
    EXPECT_FALSE(dir.exists("ARYRESPs.res"));
  }
}

TEST(ArchiveSignature, TheSignatureOrTheSizeTellsAnotherElementCount) {
  const std::string create = "create";
  const std::vector<std::string> axes = {"--range", "0.5", "0.5", "1", "--freq", "100",
                                         "100",     "1",   "--depth", "20", "20", "1",
                                         "--headings", "1"};
  auto created = [&](ScratchDir& dir, int n_elem) {
    std::vector<std::string> args = {create, "made.res", "--elements", std::to_string(n_elem)};
    args.insert(args.end(), axes.begin(), axes.end());
    const ProgramRun made = tool(dir, args);
    EXPECT_EQ(made.exit_status, 0) << made.err;
    return dir.read("made.res");
  };
  const std::string signed_6 =
      "    Nothing archived: ARYRESPd.res was made for 6 array elements (the signature of "
      "pemarch-archive in record 1), this run has 4\r\n";
  struct Case {
    const char* what;
    int n_elem;                                   // of pemarch-archive create
    std::string (*change)(const std::string&);    // what happened to the file since
    std::string console;                          // empty: the record is written
  } cases[] = {
      {"made for 4", 4, [](const std::string& s) { return s; }, ""},
      {"made for 6", 6, [](const std::string& s) { return s; }, signed_6},
      {"made for 6, cut to record 1: the signature still tells", 6,
       [](const std::string& s) { return s.substr(0, 128); }, signed_6},
      {"made for 6, an axis changed since: the signature void, the size tells", 6,
       [](const std::string& s) {
         std::string changed = s;
         const float first_heading = 0.5f;  // entry 11, which the cell rule does not use
         std::memcpy(changed.data() + 40, &first_heading, 4);
         return changed;
       },
       "    Nothing archived: ARYRESPd.res holds 2 records of 6 array elements (256 bytes), this "
       "run has 4\r\n"},
      {"made for 3 before the signature: the size tells", 3,
       [](const std::string& s) { return s.substr(0, 80) + std::string(s.size() - 80, '\0'); },
       "    Nothing archived: ARYRESPd.res holds 2 records of 3 array elements (208 bytes), this "
       "run has 4\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string before = c.change(created(dir, c.n_elem));
    const ProgramRun run = run_into(dir, before);
    EXPECT_EQ(run.out, c.console);
    EXPECT_EQ(run.exit_status, c.console.empty() ? 0 : 3) << run.err;
    if (!c.console.empty()) {
      EXPECT_EQ(dir.read("ARYRESPd.res"), before);
    }
    // The tool reads the file with the count the run found.
    const ProgramRun dump = tool(dir, {"dump", "ARYRESPd.res"});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    const int shown = c.console.empty() ? 4 : c.n_elem;
    EXPECT_NE(dump.out.find("\n  " + std::to_string(shown) + " elements, records of "),
              std::string::npos)
        << dump.out;
  }
}

}  // namespace
}  // namespace pemarch
