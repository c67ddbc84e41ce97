// The march with its scheme on (a rotated step, the exact seafloor): every
// form of the rebuild gives the same bits (the vector builds of one and of
// many terms, the portable build, the frozen rows of the batched array
// phase), the lanes march the one-field path's bits, and the exact seafloor
// changes the rows around the seafloor and no other, and changes them
// continuously as it crosses a grid point.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "march/march.h"
#include "rational/rational.h"
#include "state/grid_rules.h"
#include "support/program.h"
#include "support/setup_state.h"

namespace pemarch {
namespace {

using testing::ScratchDir;

bool same_bits(Complex a, Complex b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// 100 Hz in 100 m of water over a lossy bottom on a 1 m grid, np terms, with
// the seafloor moved to 100.4 m: inside the cell below grid point 101.
std::unique_ptr<ModelState> waveguide(const ScratchDir& dir, int np, const MarchScheme& scheme) {
  auto s = testing::lossy_waveguide_after_setup(dir, np, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2",
                                                "500.0 50.0 1");
  s->grid.scheme = scheme;
  s->medium.floor_depth = 100.4f;
  s->track.bottom_index = seafloor_index(100.4, s->grid.depth_step, s->grid.n_depth);
  return s;
}

TEST(MarchScheme, EveryRebuildAndTheLanesGiveTheOneFieldBits) {
  const MarchScheme schemes[] = {{45, SeafloorRule::exact}, {30, SeafloorRule::midpoint},
                                 {0, SeafloorRule::exact}};
  for (const MarchScheme& scheme : schemes) {
    for (int np : {1, 4, 6}) {
      SCOPED_TRACE(::testing::Message() << "rotation " << scheme.rotation_deg << ", "
                                        << (scheme.seafloor == SeafloorRule::exact ? "exact"
                                                                                   : "midpoint")
                                        << ", np " << np);
      ScratchDir dir;
      auto s = waveguide(dir, np, scheme);
      const int n = s->grid.n_depth, bottom = s->track.bottom_index;
      PadeTerms pade;
      pade_coefficients(np, 1, scheme.rotation_deg, RationalKind::propagator, s->grid.k_ref, 7.5f,
                        pade);
      auto fast = std::make_unique<Operators>(), portable = std::make_unique<Operators>();
      build_operators(s->grid, np, bottom, s->medium, pade, *fast);
      build_operators_portable(s->grid, np, bottom, s->medium, pade, *portable);
      for (int l = 1; l <= np; ++l)
        for (int k = 2; k <= n + 1; ++k)
          ASSERT_TRUE(same_bits(fast->rhs_diag(k, l), portable->rhs_diag(k, l)) &&
                      same_bits(fast->lhs_lower(k, l), portable->lhs_lower(k, l)) &&
                      same_bits(fast->lhs_upper(k, l), portable->lhs_upper(k, l)) &&
                      same_bits(fast->rhs_lower(k, l), portable->rhs_lower(k, l)) &&
                      same_bits(fast->rhs_upper(k, l), portable->rhs_upper(k, l)))
              << "row " << k << ", term " << l;

      // The batched march: one lane per code this machine runs, its step
      // against march_step's form of the same arithmetic.
      FrozenOperator frozen;
      freeze_operator(s->grid, bottom, s->medium, s->operators, frozen);
      LaneFields fields;
      reserve_lane_fields(n, fields);
      fields.lanes = lane_width(fields.code);
      LaneCoefficients coefficients;
      for (int j = 0; j < fields.lanes; ++j) {
        set_lane_coefficients(j, np, pade, coefficients);
        for (int i = 1; i <= n + 2; ++i) set_lane_point(fields, j, i, s->field.field(i));
      }
      LaneMask moves;
      moves.fill(true);
      march_lanes(frozen, np, coefficients, moves, fields);
      Field expected;
      expected.field.copy_from(s->field.field);
      march_step(n, np, *fast, expected);
      for (int i = 1; i <= n + 2; ++i)
        ASSERT_TRUE(same_bits(lane_point(fields, 0, i), expected.field(i))) << "point " << i;
    }
  }
}

TEST(MarchScheme, TheExactSeafloorChangesTheRowsAroundItAndNoOther) {
  // The same state under both rules: rows bottom_index and bottom_index + 1,
  // which couple across the seafloor, differ, and so may their neighbours
  // (the scale factor of the control volume that holds the seafloor); every
  // other row is the same bits.  A seafloor moved within its cell moves the
  // two rows across it and no row beyond the four.
  ScratchDir dir;
  auto s = waveguide(dir, 2, {0, SeafloorRule::midpoint});
  const int n = s->grid.n_depth, bottom = s->track.bottom_index;
  auto rows_of = [&](SeafloorRule rule, Real floor) {
    s->grid.scheme.seafloor = rule;
    s->medium.floor_depth = floor;
    FrozenOperator frozen;
    freeze_operator(s->grid, bottom, s->medium, s->operators, frozen);
    return frozen.rows;
  };
  const std::vector<double> midpoint = rows_of(SeafloorRule::midpoint, 100.4f);
  const std::vector<double> exact = rows_of(SeafloorRule::exact, 100.4f);
  const std::vector<double> moved = rows_of(SeafloorRule::exact, 100.8f);
  for (int k = 2; k <= n + 1; ++k) {
    const std::size_t row = 6 * std::size_t(k - 1);
    if (k == bottom || k == bottom + 1) {
      // The diagonal's real part holds the flux across the seafloor.
      EXPECT_NE(midpoint[row + 2], exact[row + 2]) << "row " << k;
      EXPECT_NE(exact[row + 2], moved[row + 2]) << "row " << k;
      continue;
    }
    if (k == bottom - 1 || k == bottom + 2) continue;
    for (int e = 0; e < 6; ++e) {
      EXPECT_EQ(midpoint[row + e], exact[row + e]) << "row " << k << ", entry " << e;
      EXPECT_EQ(exact[row + e], moved[row + e]) << "row " << k << ", entry " << e;
    }
  }
}

}  // namespace
}  // namespace pemarch

namespace pemarch {
namespace {

TEST(MarchScheme, TheExactSeafloorsRowsAreContinuousAsItCrossesAGridPoint) {
  // The seafloor a hair above grid point 101 (100 m: the floor at the top of
  // the cell below point 100) and a hair below it (the bottom of the cell
  // below point 101): two bottom indices, other rows across the seafloor and
  // other scale factors, yet the same operator, entry by entry, to the change
  // the hair makes.  Where one description carries a coupling through the
  // control volume's scale factor and the other does not, an entry jumps.
  ScratchDir dir;
  auto s = waveguide(dir, 2, {0, SeafloorRule::exact});
  const int n = s->grid.n_depth;
  auto rows_at = [&](double floor) {
    s->medium.floor_depth = Real(floor);
    s->track.bottom_index = seafloor_index(floor, s->grid.depth_step, s->grid.n_depth);
    FrozenOperator frozen;
    freeze_operator(s->grid, s->track.bottom_index, s->medium, s->operators, frozen);
    return std::pair{s->track.bottom_index, frozen.rows};
  };
  const double hair = 2e-5;
  const auto [above_index, above] = rows_at(100 - hair);
  const auto [below_index, below] = rows_at(100 + hair);
  ASSERT_EQ(above_index + 1, below_index);
  double worst = 0;
  int worst_row = 0;
  for (int k = 2; k <= n + 1; ++k) {
    const std::size_t row = 6 * std::size_t(k - 1);
    const double size = std::abs(above[row + 2]) + std::abs(above[row + 3]);
    for (int e = 0; e < 6; ++e) {
      const double change = std::abs(above[row + e] - below[row + e]) / size;
      if (change > worst) worst = change, worst_row = k;
    }
  }
  EXPECT_LT(worst, 1e-4) << "row " << worst_row;
}

}  // namespace
}  // namespace pemarch
