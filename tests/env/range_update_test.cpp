// The range-dependent updates: which bathymetry segment holds the seafloor
// (one advance per step, lagging behind closely spaced points), the seafloor
// depth at the middle of the step and the clamped bottom index it gives, the
// vertical step of a zero-length segment, the profile blocks taken in one per
// step, and the single drop of the stability constraints.  What is checked is
// what the update decides; a rebuild of the operators shows as the last row's
// normalised super-diagonal (which every rebuild writes: the one from the
// seafloor's row down and the one of a move within the cell too) being
// written, a regeneration of the coefficients as pade_num being written.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "env/environment.h"
#include "march/march.h"
#include "rational/rational.h"
#include "scratch_input.h"
#include "state/grid_rules.h"

namespace pemarch {
namespace {

using testing::ScratchInput;

constexpr Real marker = -7;  // written where a rebuild would overwrite it

struct Point {
  Real range, depth;
};

// 128 Hz, 1500 m/s, a 1 m grid down to 100 m, steps of 10 m to 1000 m, and a
// medium close to the reference everywhere; no block or constraint change is
// due unless a test sets one.
struct UpdateFixture {
  Grid grid;
  std::unique_ptr<Track> track = std::make_unique<Track>();
  std::unique_ptr<Medium> medium = std::make_unique<Medium>();
  std::unique_ptr<PadeTerms> pade = std::make_unique<PadeTerms>();
  std::unique_ptr<Operators> ops = std::make_unique<Operators>();
  ScratchInput input;

  explicit UpdateFixture(const std::vector<Point>& bathymetry, const std::string& blocks = "")
      : input(blocks) {
    grid.n_depth = 99;
    grid.depth_step = 1;
    grid.np = 2;
    grid.dr = 10;
    grid.range_max = 1000;
    grid.c_ref = 1500;
    grid.ang_freq = 2 * 3.14159274f * 128;
    grid.k_ref = static_cast<Real>(grid.ang_freq / 1500.0);
    grid.atten_factor = 1 / (3.14159274f * 40 * 0.434294462f);
    grid.imag_unit = Complex(0, 1);
    for (int i = 0; i < static_cast<int>(bathymetry.size()); ++i) {
      track->bath_range(i + 1) = bathymetry[i].range;
      track->bath_depth(i + 1) = bathymetry[i].depth;
    }
    track->bath_index = 1;
    track->next_profile_range = 2 * grid.range_max;
    track->stab_range = 2 * grid.range_max;
    medium->c_water.fill(1500);
    medium->c_bottom.fill(1700);
    medium->rho_bottom.fill(1.5);
    medium->scale_water.fill(1);
    medium->scale_bottom.fill(1.26f);
    medium->wavenum_sq_bottom.fill(Complex(-0.06f, 0.002f));
  }

  struct Outcome {
    bool rebuilt;
    bool regenerated;
  };

  // One update at `range_now`.
  Outcome update(Real range_now) {
    grid.range_now = range_now;
    const int last_row = grid.n_depth + 1;
    ops->lhs_upper(last_row, 1) = Complex(marker, marker);
    pade->pade_num(1) = Complex(marker, marker);
    range_update(input.unit(), grid, *track, *medium, *pade, *ops);
    return {ops->lhs_upper(last_row, 1) != Complex(marker, marker),
            pade->pade_num(1) != Complex(marker, marker)};
  }
};

TEST(RangeUpdate, BottomIndexFollowsTheSeafloorAtMidStep) {
  struct Case {
    const char* name;
    std::vector<Point> bathymetry;
    int bath_index, bottom_index;  // before the update
    Real range_now, dr;
    int expected_bath_index, expected_bottom_index;
  };
  // Two sloping segments; a vertical step from 40 m to 80 m at 100 m; 1 m in 10 m.
  const std::vector<Point> sloped = {{0, 50}, {100, 60}, {200, 80}, {2000, 80}};
  const std::vector<Point> step = {{0, 40}, {100, 40}, {100, 80}, {2000, 80}};
  const std::vector<Point> gentle = {{0, 0}, {200, 20}, {2000, 20}};
  auto flat = [](Real depth) { return std::vector<Point>{{0, depth}, {2000, depth}}; };
  const std::vector<Case> cases = {
      {"inside the first segment", sloped, 1, 50, 40, 10, 1, 55},
      {"extrapolated before the next point is reached", sloped, 1, 50, 95, 20, 1, 61},
      {"advanced once the point is reached", sloped, 1, 50, 100, 20, 2, 63},
      {"a whole number of steps deep: the last water point", gentle, 1, 50, 50, 100, 1, 11},
      {"unchanged index", flat(54.5), 1, 55, 40, 10, 1, 55},
      {"less than one step deep", flat(0.5), 1, 50, 40, 10, 1, 2},
      {"above the surface", flat(-30), 1, 50, 40, 10, 1, 2},
      {"below the grid", flat(5000), 1, 50, 40, 10, 1, 99},
      {"far below the grid", flat(1e30f), 1, 50, 40, 10, 1, 99},
      {"a vertical step: the depth of its far end", step, 1, 41, 100, 10, 2, 81},
      {"past the vertical step", step, 2, 81, 110, 10, 3, 81},
      {"on the last point of the track", {}, mr, 50, 40, 10, mr, 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateFixture f(c.bathymetry);
    f.grid.dr = c.dr;
    f.track->bath_index = c.bath_index;
    f.track->bottom_index = c.bottom_index;
    f.track->bath_range(mr) = 2 * f.grid.range_max;
    if (c.bathymetry.empty()) f.track->bath_depth(mr) = 70;

    auto outcome = f.update(c.range_now);

    EXPECT_EQ(f.track->bath_index, c.expected_bath_index);
    EXPECT_EQ(f.track->bottom_index, c.expected_bottom_index);
    EXPECT_EQ(outcome.rebuilt, c.expected_bottom_index != c.bottom_index);
    EXPECT_FALSE(outcome.regenerated);
  }
}

TEST(RangeUpdate, SegmentLagsBehindPointsCloserThanTheStep) {
  // Points every 5 m, steps of 10 m: one segment per step, and the depth is
  // extrapolated along the lagging segment (the third step sees 70 m on the
  // 4 m/m slope of segment 3, where the seafloor is already flat at 30 m).
  UpdateFixture f({{0, 0}, {5, 10}, {10, 10}, {15, 30}, {20, 30}, {2000, 30}});
  f.track->bottom_index = 2;
  struct Step {
    Real range_now;
    int bath_index, bottom_index;
  };
  for (Step s :
       std::vector<Step>{{10, 2, 11}, {20, 3, 71}, {30, 4, 31}, {40, 5, 31}, {50, 5, 31}}) {
    SCOPED_TRACE(s.range_now);
    f.update(s.range_now);
    EXPECT_EQ(f.track->bath_index, s.bath_index);
    EXPECT_EQ(f.track->bottom_index, s.bottom_index);
  }
}

TEST(RangeUpdate, SeafloorStepsDownAndBackUp) {
  // 40 m, a vertical step down to 80 m at 100 m range, back up to 40 m at
  // 200 m: each step is reached at the first update whose range has reached
  // it, and the bottom index returns to its first value.
  UpdateFixture f({{0, 40}, {100, 40}, {100, 80}, {200, 80}, {200, 40}, {2000, 40}});
  f.track->bottom_index = 41;
  struct Step {
    Real range_now;
    int bath_index, bottom_index;
    bool rebuilt;
  };
  const std::vector<Step> walk = {{50, 1, 41, false},  {90, 1, 41, false},  {100, 2, 81, true},
                                  {110, 3, 81, false}, {190, 3, 81, false}, {200, 4, 41, true},
                                  {210, 5, 41, false}, {300, 5, 41, false}};
  for (const Step& s : walk) {
    SCOPED_TRACE(s.range_now);
    auto outcome = f.update(s.range_now);
    EXPECT_EQ(f.track->bath_index, s.bath_index);
    EXPECT_EQ(f.track->bottom_index, s.bottom_index);
    EXPECT_EQ(outcome.rebuilt, s.rebuilt);
  }
}

TEST(RangeUpdate, FlatSeafloorNeverRebuilds) {
  UpdateFixture f({{0, 40}, {300, 40}, {600, 40}, {2000, 40}});
  f.track->bottom_index = 41;
  for (Real range = 10; range <= 1000; range += 10) {
    auto outcome = f.update(range);
    ASSERT_EQ(f.track->bottom_index, 41) << "at " << range;
    ASSERT_FALSE(outcome.rebuilt) << "at " << range;
  }
  EXPECT_EQ(f.track->bath_index, 3);
}

TEST(RangeUpdate, TakesInOneProfileBlockPerStep) {
  // Block 2 starts at 0 m, a range already passed, so block 3 follows at the
  // next step; block 3 is the last of the file.
  auto profile = [](const std::string& v) { return "0 " + v + "\n-1 0\n"; };
  const std::string blocks = profile("1510") + profile("1700") + profile("1.5") + profile("0.5") +
                             "0\n" + profile("1520") + profile("1700") + profile("1.5") +
                             profile("0.5");
  UpdateFixture f({{0, 40}, {2000, 40}}, blocks);
  f.track->bottom_index = 41;
  f.track->next_profile_range = 500;
  struct Step {
    Real range_now;
    bool rebuilt;
    Real c_water, next_profile_range;
  };
  for (Step s : std::vector<Step>{{490, false, 1500, 500},
                                  {500, true, 1510, 0},
                                  {510, true, 1520, 2000},
                                  {520, false, 1520, 2000}}) {
    SCOPED_TRACE(s.range_now);
    auto outcome = f.update(s.range_now);
    EXPECT_EQ(outcome.rebuilt, s.rebuilt);
    EXPECT_EQ(f.medium->c_water(1), s.c_water);
    EXPECT_EQ(f.track->next_profile_range, s.next_profile_range);
  }
  EXPECT_EQ(f.input.next_record(), "<end>");
}

TEST(RangeUpdate, DropsTheStabilityConstraintsOnce) {
  UpdateFixture f({{0, 40}, {2000, 40}});
  f.track->bottom_index = 41;
  f.track->stab_range = 300;
  struct Step {
    Real range_now;
    bool regenerated;
    Real stab_range;
  };
  for (Step s : std::vector<Step>{{290, false, 300}, {300, true, 2000}, {310, false, 2000}}) {
    SCOPED_TRACE(s.range_now);
    auto outcome = f.update(s.range_now);
    EXPECT_EQ(outcome.regenerated, s.regenerated);
    EXPECT_EQ(outcome.rebuilt, s.regenerated);
    EXPECT_EQ(f.track->stab_range, s.stab_range);
  }
}

}  // namespace
}  // namespace pemarch

namespace pemarch {
namespace {

TEST(RangeUpdate, TheExactSeafloorRebuildsAtEveryMoveWithinItsCell) {
  // A seafloor falling 0.1 m per 10 m step stays in the cell below grid
  // point 51 for the first ten steps: the midpoint rule does not rebuild, the
  // exact rule rebuilds at every step, and the depth goes with the medium.
  for (SeafloorRule rule : {SeafloorRule::midpoint, SeafloorRule::exact}) {
    SCOPED_TRACE(rule == SeafloorRule::exact ? "exact" : "midpoint");
    UpdateFixture f({{0, 50.02f}, {2000, 70.02f}});
    f.grid.scheme.seafloor = rule;
    f.track->bottom_index = 51;
    f.medium->floor_depth = 50.02f;
    int rebuilds = 0;
    for (int step = 0; step < 10; ++step) {
      if (f.update(Real(10 * step)).rebuilt) ++rebuilds;
      EXPECT_NEAR(f.medium->floor_depth, 50.02 + 0.01 * (10 * step + 5), 1e-4);
    }
    EXPECT_EQ(rebuilds, rule == SeafloorRule::exact ? 10 : 0);
    EXPECT_EQ(f.track->bottom_index, 51);
  }
}

}  // namespace
}  // namespace pemarch

namespace pemarch {
namespace {

template <class T>
bool same_bits(const Column<T>& a, const Column<T>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(T) * std::size_t(a.extent())) == 0;
}
bool same_bits(const TermMatrix<Complex>& a, const TermMatrix<Complex>& b) {
  return std::memcmp(&a(1, 1), &b(1, 1), sizeof(Complex) * std::size_t(a.rows()) * a.terms()) == 0;
}
// Every point coefficient and every entry of every matrix, the unused ones too.
bool same_bits(const Operators& a, const Operators& b) {
  return same_bits(a.wavenum_sq, b.wavenum_sq) && same_bits(a.dens_fac1, b.dens_fac1) &&
         same_bits(a.dens_fac2, b.dens_fac2) && same_bits(a.dens_fac3, b.dens_fac3) &&
         same_bits(a.lhs_lower, b.lhs_lower) && same_bits(a.lhs_diag, b.lhs_diag) &&
         same_bits(a.lhs_upper, b.lhs_upper) && same_bits(a.rhs_lower, b.rhs_lower) &&
         same_bits(a.rhs_diag, b.rhs_diag) && same_bits(a.rhs_upper, b.rhs_upper);
}

TEST(RangeUpdate, TheRebuildFromTheSeafloorDownGivesTheFullRebuildsBits) {
  // A wedge falling 0.2 m per 10 m step (moving within its cell and passing a
  // grid point every fifth step), a vertical step up at 400 m, then a rise,
  // over a bottom whose coefficients change with depth below the seafloor:
  // after every update the operators are those a full rebuild makes, in the
  // vector forms of one and of several terms (range_update's) and in the
  // portable form, under both seafloor rules.
  for (SeafloorRule rule : {SeafloorRule::exact, SeafloorRule::midpoint}) {
    for (int np : {1, 3, 6}) {
      SCOPED_TRACE(::testing::Message()
                   << (rule == SeafloorRule::exact ? "exact" : "midpoint") << ", np " << np);
      UpdateFixture f({{0, 50.02f}, {400, 58.02f}, {400, 52.3f}, {2000, 30.3f}});
      f.grid.scheme.seafloor = rule;
      f.grid.np = np;
      for (int i = 1; i <= mz; ++i) {
        f.medium->wavenum_sq_water(i) = 0.001f * Real(i % 17);
        f.medium->scale_water(i) = 1 + 0.0001f * Real(i);
        f.medium->rho_bottom(i) = 1.5f + 0.01f * Real(i);
        f.medium->scale_bottom(i) = 1.26f + 0.002f * Real(i);
        f.medium->wavenum_sq_bottom(i) = Complex(-0.06f + 0.001f * Real(i), 0.002f);
      }
      f.medium->floor_depth = 50.02f;
      f.track->bottom_index = seafloor_index(50.02, f.grid.depth_step, f.grid.n_depth);
      pade_coefficients(np, 0, 0, RationalKind::propagator, f.grid.k_ref, f.grid.dr, *f.pade);
      build_operators(f.grid, np, f.track->bottom_index, *f.medium, *f.pade, *f.ops);
      auto portable = std::make_unique<Operators>(*f.ops);
      auto full = std::make_unique<Operators>();
      int partial_rebuilds = 0;
      for (int step = 0; step < 70; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const int old_bottom = f.track->bottom_index;
        f.grid.range_now = Real(10 * step);
        range_update(f.input.unit(), f.grid, *f.track, *f.medium, *f.pade, *f.ops);
        const int bottom = f.track->bottom_index;
        const int first_row = first_row_a_seafloor_move_changes(old_bottom, bottom);
        if (first_row > 2) ++partial_rebuilds;
        build_operators(f.grid, np, bottom, *f.medium, *f.pade, *full);
        ASSERT_TRUE(same_bits(*f.ops, *full));
        rebuild_operators_below_portable(f.grid, np, first_row, bottom, *f.medium, *f.pade,
                                         *portable);
        build_operators_portable(f.grid, np, bottom, *f.medium, *f.pade, *full);
        ASSERT_TRUE(same_bits(*portable, *full));
      }
      EXPECT_GT(partial_rebuilds, 60);
    }
  }
}

TEST(RangeUpdate, AMoveWithinTheCellReusesOnlyRowsAssembledWithTheMarchsTerms) {
  // The move within the cell reuses the rows the last seafloor rebuild
  // assembled.  Between two moves the rows are kept for other terms (a
  // seafloor rebuild with them) and the operators made again with the
  // march's own by a build that keeps none: every move must still give the
  // bits of a full rebuild, so the other terms' rows must not be reused.
  enum class Between { nothing, portable, portable_then_from_the_seafloor, vector };
  for (Between between :
       {Between::nothing, Between::portable, Between::portable_then_from_the_seafloor,
        Between::vector}) {
    SCOPED_TRACE(::testing::Message() << "between the moves: " << int(between));
    UpdateFixture f({{0, 50.02f}, {1000, 52.02f}});  // 0.02 m per step: within the cell
    f.grid.scheme.seafloor = SeafloorRule::exact;
    f.grid.scheme.rotation_deg = 45;
    f.grid.np = 6;
    for (int i = 1; i <= mz; ++i) {
      f.medium->rho_bottom(i) = 1.5f + 0.01f * Real(i);
      f.medium->scale_bottom(i) = 1.26f + 0.002f * Real(i);
      f.medium->wavenum_sq_bottom(i) = Complex(-0.06f + 0.001f * Real(i), 0.002f);
    }
    f.medium->floor_depth = 50.02f;
    f.track->bottom_index = seafloor_index(50.02, f.grid.depth_step, f.grid.n_depth);
    PadeTerms other;
    pade_coefficients(6, 0, 30, RationalKind::propagator, f.grid.k_ref, f.grid.dr, other);
    pade_coefficients(6, 0, 45, RationalKind::propagator, f.grid.k_ref, f.grid.dr, *f.pade);
    build_operators(f.grid, 6, f.track->bottom_index, *f.medium, *f.pade, *f.ops);
    auto full = std::make_unique<Operators>();
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      const int bottom = f.track->bottom_index;
      if (step % 2 == 1 && between != Between::nothing) {
        rebuild_operators_below(f.grid, 6, first_row_a_seafloor_move_changes(bottom, bottom),
                                bottom, *f.medium, other, *f.ops);
        if (between == Between::vector) {
          build_operators(f.grid, 6, bottom, *f.medium, *f.pade, *f.ops);
        } else {
          build_operators_portable(f.grid, 6, bottom, *f.medium, *f.pade, *f.ops);
        }
        if (between == Between::portable_then_from_the_seafloor)
          rebuild_operators_below(f.grid, 6, first_row_a_seafloor_move_changes(bottom, bottom),
                                  bottom, *f.medium, *f.pade, *f.ops);
      }
      f.grid.range_now = Real(10 * step);
      range_update(f.input.unit(), f.grid, *f.track, *f.medium, *f.pade, *f.ops);
      ASSERT_EQ(f.track->bottom_index, bottom);
      build_operators(f.grid, 6, bottom, *f.medium, *f.pade, *full);
      ASSERT_TRUE(same_bits(*f.ops, *full));
    }
  }
}

}  // namespace
}  // namespace pemarch
