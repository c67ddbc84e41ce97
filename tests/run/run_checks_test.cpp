// The range at which the main march will end, worked out before it: the
// same value, bit for bit, as the march's own sum of steps in the state's
// precision, also where whole runs of steps are taken at once and across
// rounding steps; at least one step; no end for a sum that stops growing.
#include <gtest/gtest.h>

#include "run/run.h"
#include "state/model_state.h"

namespace pemarch {
namespace {

// The main march's range sum, step by step.
Real literal_range_end(Real dr, Real range_max) {
  Real range = dr;
  do {
    range = range + dr;
  } while (range_max > range);
  return range;
}

TEST(MarchRangeSum, EndsWhereTheMarchEnds) {
  struct Case {
    Real dr, range_max;
  } cases[] = {
      {50, 500}, {7.7f, 500}, {0.1f, 3000},  {0.3f, 1e5f},        {1e-3f, 70},     {3, 1e6f},
      {50, 10},  {50, 50},    {0.7f, 16384}, {0.0625f, 1024.01f}, {2.5e-3f, 5e3f}, {1.1f, 9e5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dr " + std::to_string(c.dr) + ", range_max " + std::to_string(c.range_max));
    const RangeSum sum = march_range_sum(c.dr, c.range_max);
    ASSERT_TRUE(sum.reaches);
    ASSERT_TRUE(sum.end.has_value());
    EXPECT_EQ(*sum.end, literal_range_end(c.dr, c.range_max));
  }
}

TEST(MarchRangeSum, ASumThatStopsGrowingHasNoEnd) {
  const Real range_max = sizeof(Real) == 4 ? Real(1e9) : Real(1e20);
  const RangeSum sum = march_range_sum(1, range_max);
  EXPECT_FALSE(sum.reaches);
  EXPECT_FALSE(sum.end.has_value());
}

}  // namespace
}  // namespace pemarch
