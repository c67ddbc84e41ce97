// The driver: the ranges of the main march and its outputs, the geometry of
// the array line, and the records of the array phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "run/array_phase.h"
#include "run/run.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::InputDeck;
using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

std::vector<std::string> first_fields(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> fields;
  for (const auto& line : lines) fields.push_back(line.substr(0, width));
  return fields;
}

TEST(ElementRanges, FollowTheLawOfCosines) {
  Column<Real> offset(max_elem), range(max_elem);
  offset(1) = 0;
  offset(2) = 1;
  struct Case {
    float heading, range_2;
  };
  const Case cases[] = {
      {0, 6000},    // straight away from the source
      {180, 4000},  // straight back towards it
      {90, static_cast<float>(std::sqrt(5000.0 * 5000.0 + 1000.0 * 1000.0))},  // across
  };
  for (const Case& c : cases) {
    element_ranges(range, 5000, offset, 2, c.heading);
    EXPECT_EQ(range(1), 5000);
    EXPECT_NEAR(range(2), c.range_2, 1e-3f) << "heading " << c.heading;
  }
}

TEST(ElementRanges, ElementOneOnlyBelowTwoElements) {
  Column<Real> offset(max_elem), range(max_elem);
  range(2) = -7;
  for (int n_elem : {0, 1}) {
    element_ranges(range, 1234.5f, offset, n_elem, 30);
    EXPECT_EQ(range(1), 1234.5f);
    EXPECT_EQ(range(2), -7);
  }
}

TEST(ElementRanges, ALineThroughTheSourceNeverGoesNegative) {
  // Heading 180 from 1000 m with an element 1 km back lands on the source.
  Column<Real> offset(max_elem), range(max_elem);
  offset(2) = 1;
  element_ranges(range, 1000, offset, 2, 180);
  EXPECT_GE(range(2), 0);
  EXPECT_LT(range(2), 1e-2f);
}

TEST(Driver, OutputsStandAtEveryMultipleOfDrUpToRangeMax) {
  struct Case {
    const char* range;
    std::vector<std::string> ranges;
  };
  const Case cases[] = {
      {"40 50 1", {"   50.00000    ", "   100.0000    "}},  // range_max <= dr: one step
      {"50 50 1", {"   50.00000    ", "   100.0000    "}},
      {"500 50 1",
       {"   50.00000    ", "   100.0000    ", "   150.0000    ", "   200.0000    ",
        "   250.0000    ", "   300.0000    ", "   350.0000    ", "   400.0000    ",
        "   450.0000    ", "   500.0000    "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    ScratchDir dir;
    InputDeck deck;
    deck.range = c.range;
    dir.write("fort.1", deck.text());
    ProgramRun run = run_program(dir);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(first_fields(records(dir.read("fort.2")), 15), c.ranges);
  }
}

TEST(Driver, FieldFileHoldsTheHeaderThenEveryDecimatedRecord) {
  struct Case {
    int range_decim, records;
  };
  // Ten outputs (50..500 m); the depth grid gives 9 samples per record.
  for (const Case c : {Case{1, 10}, Case{3, 3}, Case{0, 0}, Case{-2, 0}}) {
    SCOPED_TRACE(c.range_decim);
    ScratchDir dir;
    InputDeck deck;
    deck.range = "500 50 " + std::to_string(c.range_decim);
    dir.write("fort.1", deck.text());
    ProgramRun run = run_program(dir);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::string field = dir.read("fort.3");
    const char header[12] = {4, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0};
    ASSERT_GE(field.size(), 12u);
    EXPECT_EQ(std::memcmp(field.data(), header, 12), 0);
    EXPECT_EQ(field.size(), 12u + c.records * (8u * 9 + 8));
  }
}

TEST(Driver, ArrayPhaseTextRecords) {
  ScratchDir dir;
  InputDeck deck;
  deck.source = "100 20 30 2";
  deck.range = "500 50 1";
  deck.elements = {"0 0.2 3"};
  deck.headings = {"45 45 2"};  // two identical headings
  dir.write("fort.1", deck.text());
  ProgramRun run = run_program(dir);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::string> lines = records(dir.read("fort.3"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "   45.00000       500.0000       20.00000               3");
  EXPECT_EQ(lines[1].substr(0, 15), "   500.0000    ");  // element 1 at the end of the march
  for (int k = 0; k < 4; ++k) EXPECT_EQ(lines[4 + k], lines[k]) << "record " << k;
  // Element 2 lies 100 m along a line at 45 degrees.
  double expected = std::sqrt(500.0 * 500 + 100.0 * 100 + 2 * 500.0 * 100 * std::cos(M_PI / 4));
  EXPECT_NEAR(std::stod(lines[2].substr(0, 15)), expected, 1e-3);
}

TEST(Driver, ArrayPhaseEdgeCounts) {
  struct Case {
    const char* elements;
    const char* headings;
    std::size_t lines;  // records on unit 3; 0: no file
  };
  const Case cases[] = {
      {"0 1 0", "0 10 2", 4},  // no element: heading record and element 1 per heading
      {"0 1 1", "0 10 2", 4},  // one element: no step in the array phase
      {"0 1 3", "0 0 0", 0},   // no heading: nothing written
      {"0 0 2", "0 0 1", 3},   // two elements at one range: a zero step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.elements) + " / " + c.headings);
    ScratchDir dir;
    InputDeck deck;
    deck.source = "100 20 30 2";
    deck.elements = {c.elements};
    deck.headings = {c.headings};
    dir.write("fort.1", deck.text());
    ProgramRun run = run_program(dir);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    if (c.lines == 0) {
      EXPECT_FALSE(dir.exists("fort.3"));
      continue;
    }
    std::vector<std::string> lines = records(dir.read("fort.3"));
    ASSERT_EQ(lines.size(), c.lines);
    if (std::string(c.elements) == "0 0 2") {
      EXPECT_EQ(lines[2], lines[1]);  // the field stood still
    }
  }
}

}  // namespace
}  // namespace pemarch
