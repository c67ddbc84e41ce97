// Faults during the march and numbers at the edge of single precision: the
// records written before a floating-point fault or a fatal read error are
// whole on disk; a bottom with gain makes the march overflow and the run ends
// with the overflow diagnostic, never an infinity in the output; a real that
// does not fit single precision is an input conversion error wherever it
// stands (record 2 excepted, which is read as text and refused); a real below
// the normal range reads as zero; a step too small for the single-precision
// range sum to reach the maximum range is refused, however the sum gets
// stuck; a range the grid takes very long to march is not refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "robustness/child_run.h"
#include "robustness/run_checks.h"
#include "state/model_state.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ChildLimits;
using testing::ChildRun;
using testing::InputDeck;
using testing::ProfileBlock;
using testing::ScratchDir;

ChildRun run_deck(const ScratchDir& dir, const InputDeck& deck, int seconds = 20,
                  const testing::EnvList& env = {}) {
  dir.write("fort.1", deck.text());
  return testing::run_child(dir.path(), env, ChildLimits{seconds});
}

// The ranges of the unit-2 records, each record checked whole.
std::vector<double> tl_ranges(const std::string& text) {
  std::vector<double> ranges;
  for (std::size_t at = 0; at + 32 <= text.size(); at += 32) {
    EXPECT_EQ(text.compare(at + 30, 2, "\r\n"), 0);
    ranges.push_back(std::strtod(text.substr(at, 15).c_str(), nullptr));
  }
  return ranges;
}

TEST(Faults, RecordsWrittenBeforeAFaultAreWholeOnDisk) {
  // The march reaches range 300 m, where a second profile block takes over
  // and ends the run as it is read: unit 2 then holds the ranges 50 to 300,
  // unit 3 the header and one field record for each.
  struct Case {
    const char* name;
    std::vector<std::string> water;  // of the second block; empty: the file ends there
    int status;
  };
  const Case cases[] = {
      {"zero sound speed: division by zero", {"0 1500", "50 0"}, 73},
      {"negative sound speed: square root of a negative number", {"0 -1500", "100 1500"}, 65},
      {"sound speed beyond single precision", {"0 1e39"}, 64},
      {"malformed value", {"0 15x0"}, 59},
      {"file ends inside the block", {}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    InputDeck deck;
    deck.range = "1000 50 1";
    ProfileBlock first, second;
    first.next_range = "300";
    second.water = c.water;
    deck.blocks = {first, second};
    std::string text = deck.text();
    if (c.water.empty()) text = text.substr(0, text.rfind("300\n") + 4) + "0 1500\n";
    dir.write("fort.1", text);
    ChildRun run = testing::run_child(dir.path());
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_TRUE(testing::run_end_problems(run).empty()) << run.err;
    EXPECT_TRUE(testing::output_file_problems(dir.path()).empty());
    EXPECT_EQ(tl_ranges(dir.read("fort.2")), (std::vector<double>{50, 100, 150, 200, 250, 300}));
    auto records = testing::unformatted_records(dir.read("fort.3"));
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->size(), 7u);
  }
}

TEST(Faults, MarchThatOverflowsEndsWithTheOverflowDiagnostic) {
  // A negative attenuation at the seafloor (the first point of a profile is
  // kept whatever its value) is a bottom with gain: the field grows by some
  // 13 dB per 100 m until it no longer fits single precision.
  ScratchDir dir;
  InputDeck deck;
  deck.range = "20000 50 1";
  deck.blocks[0].bottom_attenuation = {"0 -30", "40 0"};
  ChildRun run = run_deck(dir, deck);
  EXPECT_EQ(run.exit_status, 72);
  EXPECT_EQ(run.err, testing::diagnostic_tag() + "error (72): floating overflow\n");
  EXPECT_TRUE(testing::output_file_problems(dir.path()).empty());  // no infinity written
  const std::vector<double> ranges = tl_ranges(dir.read("fort.2"));
  ASSERT_GT(ranges.size(), 20u);
  EXPECT_LT(ranges.back(), 20000);
  for (std::size_t k = 0; k < ranges.size(); ++k) EXPECT_EQ(ranges[k], 50.0 * (k + 1));
  // The transmission loss had gone far negative: the field was growing.
  const std::string tl = dir.read("fort.2");
  EXPECT_LT(std::strtod(tl.substr(tl.size() - 17, 15).c_str(), nullptr), -300);
}

TEST(EdgeNumbers, RealBeyondSinglePrecisionIsAConversionError) {
  struct Case {
    const char* name;
    void (*change)(InputDeck&);
  };
  const Case cases[] = {
      {"maximum range", [](InputDeck& d) { d.range = "3.5e38 50 1"; }},
      {"depth step", [](InputDeck& d) { d.depth = "150 1e39 10 100"; }},
      {"reference sound speed", [](InputDeck& d) { d.rational = "-1e39 2 1 100"; }},
      {"bathymetry depth",
       [](InputDeck& d) {
         d.bathymetry = {"0 1d40", "-1 0"};
       }},
      {"profile value", [](InputDeck& d) { d.blocks[0].bottom_density = {"0 1e300"}; }},
      {"element offset",
       [](InputDeck& d) {
         d.source = "100 20 30 2";
         d.elements = {"0 1e39 3"};
         d.headings = {"0 0 1"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    InputDeck deck;
    c.change(deck);
    ChildRun run = run_deck(dir, deck);
    EXPECT_EQ(run.exit_status, 64);
    EXPECT_EQ(run.err, testing::diagnostic_tag() + "severe (64): input conversion error, unit 1, file fort.1\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"fort.1"});
  }

  // Record 2 is read as text with its own error branch: a value that does
  // not convert ends the read there, and fewer than three values are refused.
  ScratchDir dir;
  InputDeck deck;
  deck.source = "100 1e39 30";
  ChildRun run = run_deck(dir, deck);
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.out, testing::crlf_lines({"    Source line (record 2) must hold frequency, source "
                                          "depth and receiver depth: item 2, \"1e39\", lies "
                                          "beyond the single-precision range"}));
}

TEST(EdgeNumbers, RealBelowTheNormalRangeReadsAsZero) {
  std::string expected;
  for (const char* attenuation : {"0 0", "0 1e-39", "0 1e-45", "0 -1e-300"}) {
    SCOPED_TRACE(attenuation);
    ScratchDir dir;
    InputDeck deck;
    deck.blocks[0].bottom_attenuation = {attenuation};
    ChildRun run = run_deck(dir, deck);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    if (expected.empty()) expected = dir.read("fort.2");
    EXPECT_EQ(dir.read("fort.2"), expected);
  }
}

TEST(EdgeNumbers, RangeSumThatStopsGrowingIsRefused) {
  // range_now + dr, in the precision of the state, stops growing once dr is
  // below half the spacing of range_now: the march would never reach
  // range_max.  In the first cases the step is rounded up to the spacing of
  // the binade below the one where the sum stops (single precision: 15 to 16
  // below 2^28, 0.8125 to 1 below 2^24; double precision: 15 to 16 below 2^57).
  const std::vector<const char*> ranges =
      sizeof(Real) == 4 ? std::vector<const char*>{"5e8 15 1", "1.9e7 0.8125 1",
                                                   "237192.7 0.00732421875 1", "1e9 1 1"}
                        : std::vector<const char*>{"2.5e17 15 1", "1e20 1 1"};
  for (const char* range : ranges) {
    SCOPED_TRACE(range);
    ScratchDir dir;
    InputDeck deck;
    deck.range = range;
    // The range sum of the engine in the state's precision: auto would run
    // these fine grids in double.
    ChildRun run = run_deck(dir, deck, 20, {{"PEMARCH_PRECISION", "float"}});
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.out.rfind("    DR too small for the range sum to reach RMAX = ", 0), 0u)
        << run.out;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"fort.1"});
  }
}

TEST(EdgeNumbers, LongMarchIsTheUsersChoiceAndRuns) {
  // Ten million steps of 1 m: no refusal, the march runs and writes its
  // records until it is stopped here.
  ScratchDir dir;
  InputDeck deck;
  deck.range = "1e7 1 1000000";
  deck.rational = "1500 1 0 0";
  ChildRun run = run_deck(dir, deck, 2, {{"PEMARCH_PRECISION", "float"}});
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::vector<double> ranges = tl_ranges(dir.read("fort.2"));
  ASSERT_GT(ranges.size(), 100u);
  EXPECT_EQ(ranges[99], 100.0);
}

}  // namespace
}  // namespace pemarch
