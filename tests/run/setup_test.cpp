// Setup: how the input records are read (record 2's text parse, the list rule
// of records 6 and 7, the bathymetry list) and the values derived from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "io/run_end.h"
#include "run/run.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::InputDeck;
using testing::ScratchDir;

// Calls setup_model inside the test process and inspects the state it fills. The units find their
// files through environment variables, so each test points these into its own scratch directory
// before setup runs.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FORT1", (dir / "input").c_str(), 1);
    setenv("FORT2", (dir / "tl").c_str(), 1);
    setenv("FORT3", (dir / "field").c_str(), 1);
  }
  // The environment belongs to the whole process; without this the names would outlast the
  // directory they point into and reach later tests.
  void TearDown() override {
    unsetenv("FORT1");
    unsetenv("FORT2");
    unsetenv("FORT3");
  }

  // Fills the state the fixture holds at the time of the call and does not clear it first, which
  // lets a test plant values beforehand. The returned reference ends when state is replaced, so a
  // loop over cases must make the new state before calling this.
  ModelState& setup(const InputDeck& deck) {
    dir.write("input", deck.text());
    Units units;
    setup_model(*state, units);
    return *state;
  }

  ScratchDir dir;
  std::unique_ptr<ModelState> state = std::make_unique<ModelState>();
};

// The receiver at 30.5 m on a 1 m grid lies 30 whole steps down, which is point 31 counted from 1,
// with 0.5 of a step left over. The 100 m plot depth gives 99 points, and a decimation of 10
// leaves 99 / 10 = 9 of them.
TEST_F(SetupTest, DerivesGridReceiverAndConstants) {
  InputDeck deck;
  deck.source = "100.0 20.0 30.5";
  deck.depth = "200.0 1.0 10 100.0";
  const ModelState& s = setup(deck);
  EXPECT_EQ(s.grid.run_mode, 1);
  EXPECT_EQ(s.grid.n_depth, 199);  // points 1..201 cover 0..200 m
  EXPECT_EQ(s.receiver.rcv_index, 31);
  EXPECT_FLOAT_EQ(s.receiver.rcv_frac, 0.5f);
  EXPECT_EQ(s.receiver.n_plot_depth, 99);
  EXPECT_EQ(s.receiver.n_grid_out, 9);
  EXPECT_EQ(s.track.bottom_index, 101);
  EXPECT_EQ(s.track.bath_index, 1);
  // Setup leaves the range at one step, not at 0.
  EXPECT_EQ(s.grid.range_now, s.grid.dr);
  // Double-precision arithmetic on the single-precision constants, rounded when stored.
  EXPECT_EQ(s.grid.pi, 3.14159274f);
  // The 2.0 makes the product double although pi is a float. The comparison is exact, so
  // evaluating it in single precision could miss by the last bit.
  EXPECT_EQ(s.grid.ang_freq, static_cast<Real>(2.0 * 3.14159274f * 100.0));
  EXPECT_EQ(s.grid.k_ref, static_cast<Real>(2.0 * 3.14159274f * 100.0 / 1500.0));
  EXPECT_EQ(s.grid.atten_factor, static_cast<Real>(1.0 / (3.14159274f * 40.0 * 0.434294462f)));
  EXPECT_EQ(s.grid.imag_unit, Complex(0, 1));
  EXPECT_EQ(s.grid.tiny, static_cast<Real>(1e-20));
}

TEST_F(SetupTest, DerivedValueRules) {
  struct Case {
    const char* depth;       // record 4
    const char* rational;    // record 5
    const char* bathymetry;  // first point
    int bottom_index, n_grid_out;
    float stab_range;
  };
  // The seafloor point is depth / dz + 1, held between 2 and n_depth: 0 m gives 1 and is raised to
  // 2, 999 m gives 1000 and is cut to 149. In the last row 30 / 2 + 1 = 16, and 100 m at 2 m gives
  // 49 plot points, of which 49 / 10 = 4 are put out. A stab_range of 50 is kept while 49.9 is
  // replaced by 1000, so equality with dr counts as large enough.
  const Case cases[] = {
      {"150 1 10 100", "1500 2 1 50", "0 0", 2, 9, 50},       // seafloor at the surface
      {"150 1 10 100", "1500 2 1 0", "0 999", 149, 9, 1000},  // below the grid; no constraint range
      {"150 1 -3 100", "1500 2 1 60", "0 30", 31, 0, 60},     // negative decimation
      {"150 1 0 100", "1500 2 1 60", "0 30", 31, 0, 60},      // zero decimation
      {"150 1 200 100", "1500 2 1 60", "0 30.0", 31, 0, 60},  // decimation beyond the plot depth
      {"150 2 10 100", "1500 2 1 49.9", "0 30", 16, 4, 1000},  // stab_range below dr
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.depth) + " | " + c.rational + " | " + c.bathymetry);
    // A fresh state per case, so that no expected value can be left over from the case before.
    state = std::make_unique<ModelState>();
    InputDeck deck;
    deck.depth = c.depth;
    deck.rational = c.rational;
    deck.bathymetry = {c.bathymetry, "-1 0"};
    const ModelState& s = setup(deck);
    EXPECT_EQ(s.track.bottom_index, c.bottom_index);
    EXPECT_EQ(s.receiver.n_grid_out, c.n_grid_out);
    EXPECT_EQ(s.track.stab_range, c.stab_range);
  }
}

TEST_F(SetupTest, RunModeComesFromTheSixtyColumnsOfRecordTwo) {
  struct Case {
    std::string source;
    int run_mode;
  };
  // An explicit 0 gives run mode 1, the same as no value. In the last row the 3 follows 8
  // characters and 60 blanks and so stands in column 69.
  const Case cases[] = {
      {"50 25 30", 1},
      {"50 25 30 0", 1},
      {"50 25 30 2", 2},
      {"50 25 30 ! the source line may end in a comment", 1},
      {"50 25 30" + std::string(60, ' ') + "3", 1},  // the fourth value lies beyond column 60
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    state = std::make_unique<ModelState>();
    InputDeck deck;
    deck.source = c.source;
    // The array run modes also read the element and heading lists, so the deck must supply them.
    if (c.run_mode >= 2) {
      deck.elements = {"0 1 5"};
      deck.headings = {"0 0 1"};
    }
    const ModelState& s = setup(deck);
    EXPECT_EQ(s.grid.run_mode, c.run_mode);
    EXPECT_EQ(s.grid.src_depth, 25.0f);
  }
}

// Entry k of an evenly spaced list: the step in double precision, the entry rounded.
float evenly(float first, float last, int intervals, int k) {
  // Here k counts from 0 and intervals is the entry count less one, which must not be 0. For 0.1
  // to 0.7 in 4 entries the step is about 0.2 and entry 1 about 0.3.
  double step = (static_cast<double>(last) - first) / intervals;
  return static_cast<float>(first + k * step);
}

TEST_F(SetupTest, ElementAndHeadingLists) {
  struct Case {
    std::vector<std::string> records;
    std::vector<float> values;
  };
  // A positive count spaces the entries evenly with both ends included, and a count of 1 gives the
  // first value alone. With -3 the two leading values, 9 and 9, are ignored and three records
  // follow with one value each.
  const Case cases[] = {
      {{"0 1 5"}, {0, 0.25f, 0.5f, 0.75f, 1}},
      {{"0 1 1"}, {0}},
      {{"9 9 -3", "0.5", "0.25", "2"}, {0.5f, 0.25f, 2}},
      {{"0 1 0"}, {}},
      {{"0.1 0.7 4"}, {0.1f, evenly(0.1f, 0.7f, 3, 1), evenly(0.1f, 0.7f, 3, 2), 0.7f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records.front());
    state = std::make_unique<ModelState>();
    InputDeck deck;
    deck.source = "100 20 30 2";
    // Both lists get the same records, so one table checks that they follow the same rule.
    deck.elements = c.records;
    deck.headings = c.records;
    const ModelState& s = setup(deck);
    // The loop below indexes c.values by these counts, so a mismatch has to stop the test here.
    ASSERT_EQ(s.array.n_elem, static_cast<int>(c.values.size()));
    ASSERT_EQ(s.array.n_heading, static_cast<int>(c.values.size()));
    for (int k = 1; k <= s.array.n_elem; ++k) {
      EXPECT_FLOAT_EQ(s.array.elem_offset(k), c.values[k - 1]) << "element " << k;
      EXPECT_FLOAT_EQ(s.array.heading_deg(k), c.values[k - 1]) << "heading " << k;
    }
  }
}

// The terminator is not kept as read: its slot becomes a closing point at twice range_max. With
// range_max 1000 that is 2000, which here lies before the 5000 of the last real point, so the
// stored ranges need not ascend.
TEST_F(SetupTest, BathymetryEndsAtTheFirstNegativeRange) {
  InputDeck deck;
  deck.range = "1000 50 1";
  deck.bathymetry = {"0 100", "5000 200", "-1 0"};
  const ModelState& s = setup(deck);
  EXPECT_EQ(s.track.bath_range(1), 0);
  EXPECT_EQ(s.track.bath_depth(1), 100);
  EXPECT_EQ(s.track.bath_range(2), 5000);
  EXPECT_EQ(s.track.bath_depth(2), 200);
  EXPECT_EQ(s.track.bath_range(3), 2000);  // 2 x range_max
  EXPECT_EQ(s.track.bath_depth(3), 200);   // the last real depth, not the terminator's
}

TEST_F(SetupTest, ClearsTheFieldAndTheOutOfBandEntries) {
  // Planted before setup runs on this same state; with a state made anew inside setup() the test
  // would prove nothing. Row 152 is one past n_depth + 2 = 151, so it marks where the clearing
  // stops, while term 6 shows that it goes beyond the np terms in use.
  state->operators.lhs_upper(1, 6) = Complex(5, 5);
  state->operators.lhs_lower(152, 6) = Complex(5, 5);
  InputDeck deck;  // n_depth 149, np 2: term 6 is never built
  const ModelState& s = setup(deck);
  EXPECT_EQ(s.operators.lhs_upper(1, 6), Complex(0, 0));
  EXPECT_EQ(s.operators.lhs_lower(151, 6), Complex(0, 0));
  EXPECT_EQ(s.operators.lhs_lower(152, 6), Complex(5, 5));  // beyond n_depth + 2: untouched
}

}  // namespace
}  // namespace pemarch
