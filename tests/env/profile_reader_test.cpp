// The depth-profile reader: where each input point lands on the grid (nearest
// point, half-way going deeper, a repeated index moving one point down), the
// constant extension above and below, the linear fill of gaps, points outside
// the array, the refusal of a negative last value and a file that ends inside
// a profile.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "env/environment.h"
#include "io/run_end.h"
#include "scratch_input.h"

namespace pemarch {
namespace {

using testing::ScratchInput;

constexpr Real untouched = 777;  // entries beyond the grid before the read

using Knots = std::vector<std::pair<int, double>>;

struct Case {
  const char* name;
  int n_depth;
  Real depth_step;
  int extent;           // of the target array
  std::string records;  // the profile, terminator included
  Knots expected;       // grid points between which the profile is linear, 1 to n_depth+2
  Knots beyond;         // entries past the grid that a point wrote
};

// The value at grid point i of the piecewise-linear profile through the knots.
double through(const Knots& knots, int i) {
  for (std::size_t k = 1; k < knots.size(); ++k) {
    auto [i0, v0] = knots[k - 1];
    auto [i1, v1] = knots[k];
    if (i <= i1) return v0 + (v1 - v0) * (i - i0) / (i1 - i0);
  }
  return knots.back().second;
}

// clang-format off
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"three points on a long grid", 299, 1, 400, "0 1500\n100 1480\n200 1490\n-1 0\n",
       {{1, 1500}, {101, 1480}, {201, 1490}, {301, 1490}}, {}},
      {"first point below the surface", 18, 1, 30, "10 1500\n14 1540\n-1 0\n",
       {{1, 1500}, {11, 1500}, {15, 1540}, {20, 1540}}, {}},
      {"second point in the first point's cell", 3, 1, 10, "0 10\n0.2 20\n-1 0\n",
       {{1, 10}, {2, 20}, {5, 20}}, {}},
      // 0.1 moves to point 2; 0.2 is compared with point 2 only and overwrites point 1.
      {"three points in one cell", 3, 1, 10, "0 10\n0.1 20\n0.2 30\n-1 0\n",
       {{1, 30}, {2, 20}, {5, 30}}, {}},
      {"half a step goes to the deeper point", 3, 1, 10, "0.5 40\n3 70\n-1 0\n",
       {{1, 40}, {2, 40}, {4, 70}, {5, 70}}, {}},
      {"half a step on a coarser grid", 3, 2, 10, "0 40\n3 60\n-1 0\n",
       {{1, 40}, {3, 60}, {5, 60}}, {}},
      {"single point", 8, 1, 20, "25 1500\n-1 0\n",
       {{1, 1500}, {10, 1500}}, {}},
      {"negative value inside is a gap", 4, 1, 10, "0 10\n2 -5\n4 30\n-1 0\n",
       {{1, 10}, {5, 30}, {6, 30}}, {}},
      {"points below the grid", 4, 1, 10, "0 10\n7 50\n-1 0\n",
       {{1, 10}, {6, 50}}, {{8, 50}}},
      {"points outside the array", 4, 1, 8, "-5 10\n20 99\n1e30 60\n-1 0\n",
       {{1, 10}, {6, 60}}, {}},
      {"last point far below the array, then a repeat", 4, 1, 8, "0 10\n1e30 60\n1e30 70\n-1 0\n",
       {{1, 10}, {6, 70}}, {}},
  };
  return table;
}
// clang-format on

TEST(ReadDepthProfile, PlacesPointsAndFillsTheGrid) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScratchInput input(c.records + "7 8\n");
    Column<Real> values(c.extent);
    values.fill(untouched);

    read_depth_profile(input.unit(), c.n_depth, c.depth_step, values);

    for (int i = 1; i <= c.n_depth + 2; ++i) {
      const double expected = through(c.expected, i);
      EXPECT_NEAR(values(i), expected, 1e-4 * std::fabs(expected)) << "point " << i;
    }
    for (int i = c.n_depth + 3; i <= c.extent; ++i) {
      Real expected = untouched;
      for (auto [index, value] : c.beyond) {
        if (index == i) expected = value;
      }
      EXPECT_EQ(values(i), expected) << "entry " << i;
    }
    // The reader stops right after the terminating record.
    EXPECT_EQ(input.next_record(), "7 8");
  }
}

TEST(ReadDepthProfile, RefusesANegativeLastValue) {
  ScratchInput input("0 10\n5 -1\n-1 0\n");
  Column<Real> values(20);
  try {
    read_depth_profile(input.unit(), 8, 1, values);
    FAIL() << "a negative last value was accepted";
  } catch (const RunStop& stop) {
    ASSERT_EQ(stop.console_records.size(), 1u);
    EXPECT_EQ(stop.console_records[0], "    Negative value at last profile point   -1.000000    ");
  }
}

TEST(ReadDepthProfile, EndOfFileInsideAProfileIsFatal) {
  ScratchInput input("0 1500\n50 1490\n");
  Column<Real> values(20);
  try {
    read_depth_profile(input.unit(), 8, 1, values);
    FAIL() << "the end of the file was not reported";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.number, 24);
  }
}

}  // namespace
}  // namespace pemarch
