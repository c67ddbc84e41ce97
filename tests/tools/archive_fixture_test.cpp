// The byte fixture of the results archive (tests/data/archive, its README says
// how it was made): the tool reads the values stored in it, the same values
// the Python test reads; and the tool and the program, run again as the
// fixture was made, write the same bytes (record 1 now with the signature of
// create in its unused rest, which the fixture lacks): record 1 and every header block
// exactly, the pressures to a part in 10^4 of the record's largest (the march
// may take another floating-point path on another machine, and the
// double-precision program marches in double).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_signature.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ProgramRun;
using testing::ScratchDir;

const std::string fixture_dir = std::string(PEMARCH_TEST_DATA) + "/archive";
constexpr std::size_t record_bytes = 80 + 8 * 3;

// Written records: 50 Hz at headings 0, 90 and -45, 100 Hz at 0 and 180.
const char* const fixture_csv =
    "record,range_cell,frequency_cell,depth_cell,heading_cell,heading_deg,frequency_hz,range_m,"
    "source_depth_m,element,pressure_re,pressure_im\n"
    "2,1,1,1,1,0,50,500,20,1,0.002376769,-0.0035839905\n"
    "2,1,1,1,1,0,50,500,20,2,0.0036124045,-0.00083829486\n"
    "2,1,1,1,1,0,50,500,20,3,0.0034390946,0.0021661709\n"
    "3,1,2,1,1,0,100,500,20,1,-0.0001167775,-0.00068530533\n"
    "3,1,2,1,1,0,100,500,20,2,-0.0017257469,0.0008047049\n"
    "3,1,2,1,1,0,100,500,20,3,0.0024018926,0.000093417766\n"
    "182,1,1,1,91,90,50,500,20,1,0.002376769,-0.0035839905\n"
    "182,1,1,1,91,90,50,500,20,2,0.0024441062,0.0033982291\n"
    "182,1,1,1,91,90,50,500,20,3,0.0037417077,0.001007797\n"
    "363,1,2,1,181,180,100,500,20,1,-0.0001167775,-0.00068530533\n"
    "363,1,2,1,181,180,100,500,20,2,0.003171606,-0.00049272855\n"
    "363,1,2,1,181,180,100,500,20,3,-0.004657967,0.002925921\n"
    "632,1,1,1,316,-45,50,500,20,1,0.002376769,-0.0035839905\n"
    "632,1,1,1,316,-45,50,500,20,2,0.0014481191,0.00346599\n"
    "632,1,1,1,316,-45,50,500,20,3,-0.00030973152,-0.0040346393\n";

ProgramRun tool(const ScratchDir& dir, const std::vector<std::string>& args) {
  return testing::run_program(dir, {}, args, 30, PEMARCH_ARCHIVE_TOOL);
}

std::vector<float> reals_of(const std::string& bytes) {
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

TEST(ArchiveFixture, HoldsTheValuesItWasMadeWith) {
  ScratchDir dir;
  const ProgramRun run = tool(dir, {"dump", fixture_dir + "/ARYRESPd.res", "--csv"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, fixture_csv);
  // Record 1: the axes with cells centred on 0.5 km, 50 and 100 Hz, 20 m;
  // entry 20 the element count.
  const std::string bytes = testing::read_file(fixture_dir + "/ARYRESPd.res");
  ASSERT_EQ(bytes.size(), 721 * record_bytes);
  EXPECT_EQ(
      reals_of(bytes.substr(0, 80)),
      (std::vector<float>{1, 0.5, 0.5, 1, 25, 75, 2, 20, 20, 1, 0, 359, 360, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(bytes.substr(80, record_bytes - 80), std::string(record_bytes - 80, '\0'));
}

TEST(ArchiveFixture, TheProgramsWriteItAgain) {
  ScratchDir dir;
  ASSERT_EQ(tool(dir, {"create", "ARYRESPd.res", "--elements", "3", "--range", "0.5", "0.5", "1",
                       "--freq", "50", "100", "2", "--depth", "20", "20", "1", "--headings", "360"})
                .exit_status,
            0);
  for (const char* input : {"run-50hz.txt", "run-100hz.txt"}) {
    const ProgramRun run = testing::run_program(dir, {{"FORT1", fixture_dir + "/" + input}});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const std::string made = dir.read("ARYRESPd.res");
  const std::string fixture = testing::read_file(fixture_dir + "/ARYRESPd.res");
  ASSERT_EQ(made.size(), fixture.size());
  // Record 1 as the fixture's, and the signature that create now writes
  // into its unused rest, which the fixture (made before) lacks.
  EXPECT_EQ(made.substr(0, 80), fixture.substr(0, 80));
  EXPECT_EQ(made.substr(80, 16), testing::archive_signature(fixture.substr(0, 80), 3));
  EXPECT_EQ(made.substr(96, record_bytes - 96), std::string(record_bytes - 96, '\0'));
  for (std::size_t at = record_bytes; at < made.size(); at += record_bytes) {
    SCOPED_TRACE("record " + std::to_string(at / record_bytes + 1));
    ASSERT_EQ(made.substr(at, 80), fixture.substr(at, 80));
    const std::vector<float> got = reals_of(made.substr(at + 80, record_bytes - 80));
    const std::vector<float> stored = reals_of(fixture.substr(at + 80, record_bytes - 80));
    float largest = 0;
    for (float value : stored) largest = std::max(largest, std::fabs(value));
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], stored[k], 1e-4 * largest) << "value " << k;
  }
}

}  // namespace
}  // namespace pemarch
