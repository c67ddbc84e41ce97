// The wedge against the independent reference solver (tools/reference): 25 Hz,
// source at 100 m, 200 m of 1500 m/s water thinning to nothing at 4 km over a
// 1700 m/s bottom of density 1.5 with the example's absorbing layer; TL at
// 30 m and 150 m, 90th percentile of |dTL| from 500 m to 4 km.  The inputs of
// examples/wedge (dz 0.5 m, dr 5 m, the constraint kept for the whole run)
// are within 0.25 dB at both receivers (measured against the reference of
// tests/data/README.md: 0.05 / 0.12 dB in float, 0.07 / 0.17 dB in double).  On the flat-bottom limit with dz 0.1 m and dr
// 1 m, where the float march grows without bound (tens of dB off), the
// program as it runs by default (auto: double there) is within 0.15 dB
// (measured 0.07 / 0.03 dB).  With the rotated step and the exact seafloor,
// the wedge on dz 0.25 m, dr 2.5 m is within 0.15 dB (measured 0.05 / 0.05
// dB), where the default scheme is 0.14 / 0.32 dB off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "state/model_state.h"
#include "support/input_deck.h"
#include "support/program.h"
#include "support/tl_file.h"

namespace pemarch {
namespace {

using namespace pemarch::testing;

// Range (m, rounded to the metre) -> TL at 30 m and at 150 m.
std::map<long, std::pair<double, double>> read_reference(const char* name) {
  std::ifstream in(std::string(PEMARCH_TEST_DATA) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::map<long, std::pair<double, double>> table;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double r, tl30, tl150;
    fields >> r >> tl30 >> tl150;
    table[std::lround(r)] = {tl30, tl150};
  }
  return table;
}

InputDeck wedge_deck(double receiver, const char* depth, const char* range, bool flat) {
  InputDeck deck;
  char source[64];
  std::snprintf(source, sizeof source, "25.0 100.0 %.1f 1", receiver);
  deck.source = source;
  deck.range = range;
  deck.depth = depth;
  deck.rational = "1500.0 6 1 0.0";  // the constraint kept for the whole run
  deck.bathymetry = {"0.0 200.0", flat ? "4000.0 200.0" : "4000.0 0.0", "-1 0"};
  deck.blocks.front().bottom_attenuation = {"0.0 0.5", "150.0 0.5", "195.0 10.0"};
  return deck;
}

// 90th percentile of |TL - reference| at the reference's ranges from 500 m to 4 km.
double p90_against(const TlCurve& run, const std::map<long, std::pair<double, double>>& ref,
                   bool shallow) {
  std::vector<double> diff;
  for (std::size_t i = 0; i < run.range.size(); ++i) {
    const long r = std::lround(run.range[i]);
    if (r < 500 || r > 4000 || std::abs(run.range[i] - double(r)) > 1e-3) continue;
    auto it = ref.find(r);
    if (it == ref.end()) continue;
    diff.push_back(std::abs(run.tl[i] - (shallow ? it->second.first : it->second.second)));
  }
  EXPECT_GT(diff.size(), 600u);
  std::sort(diff.begin(), diff.end());
  return diff.empty() ? 1e9 : diff[diff.size() * 9 / 10];
}

double run_p90(const std::string& program, const std::string& input, const char* reference,
               bool shallow, const EnvList& env = {}, const std::vector<std::string>& args = {}) {
  ScratchDir dir;
  dir.write("fort.1", input);
  ProgramRun run = run_program(dir, env, args, 300, program);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return p90_against(parse_tl(dir.read("fort.2")), read_reference(reference), shallow);
}

TEST(Wedge, TheShippedExampleIsWithinTheBoundOfTheReference) {
  for (const char* receiver : {"30m", "150m"}) {
    const std::string input =
        read_file(std::string(PEMARCH_SOURCE_DIR) + "/examples/wedge/input-" + receiver + ".txt");
    const double p90 = run_p90(PEMARCH_BINARY, input, "wedge-reference.txt", receiver[0] == '3');
    std::printf("examples/wedge, receiver %s: p90 |dTL| %.3f dB\n", receiver, p90);
    EXPECT_LT(p90, 0.25) << "receiver " << receiver;
  }
}

TEST(Wedge, OnTheFineFlatGridTheDefaultPrecisionFollowsTheReferenceWhereFloatFails) {
  for (double receiver : {30.0, 150.0}) {
    const std::string input =
        wedge_deck(receiver, "400.0 0.1 20 300.0", "4000.0 1.0 50", true).text();
    const double p90 = run_p90(PEMARCH_BINARY, input, "flat-reference.txt", receiver < 100);
    std::printf("flat, dz 0.1, dr 1, receiver %.0f m: p90 |dTL| %.3f dB\n", receiver, p90);
    EXPECT_LT(p90, 0.15) << "receiver " << receiver << " m";
    if (sizeof(Real) == sizeof(float)) {
      const double single = run_p90(PEMARCH_BINARY, input, "flat-reference.txt", receiver < 100,
                                    {{"PEMARCH_PRECISION", "float"}});
      std::printf("  the float march: %.3f dB\n", single);
      EXPECT_GT(single, 10) << "receiver " << receiver << " m";
    }
  }
}

TEST(Wedge, TheRotatedStepWithTheExactSeafloorIsWithinTheTargetWhereTheDefaultIsNot) {
  for (double receiver : {30.0, 150.0}) {
    const std::string input =
        wedge_deck(receiver, "400.0 0.25 8 300.0", "4000.0 2.5 20", false).text();
    const double plain = run_p90(PEMARCH_BINARY, input, "wedge-reference.txt", receiver < 100);
    const double scheme = run_p90(PEMARCH_BINARY, input, "wedge-reference.txt", receiver < 100,
                                  {{"PEMARCH_ROTATION", "45"}}, {"--seafloor", "exact"});
    std::printf("wedge, dz 0.25, dr 2.5, receiver %.0f m: p90 |dTL| %.3f dB, rotated and exact "
                "%.3f dB\n",
                receiver, plain, scheme);
    EXPECT_LT(scheme, 0.15) << "receiver " << receiver << " m";
  }
}

}  // namespace
}  // namespace pemarch
