// The growth guard: the field size (the depth integral of |u|^2) and the watch
// over it.  A table of size histories pins the rule (the first positive size
// is the reference, a rise of more than 3 dB is reported once, a size that is
// not finite counts as unbounded); the march itself pins the purpose: on the
// flat 200 m guide of the wedge medium (25 Hz, 1700 m/s bottom of density 1.5
// and 0.5 dB per wavelength, constraint kept) the float march on dz 0.1 m,
// dr 1 m grows and the guard fires within the first kilometre, while the
// double march there, and either march on dz 0.5 m, dr 5 m, never does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "env/environment.h"
#include "march/march.h"
#include "output/output.h"
#include "run/run.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using namespace pemarch::testing;

TEST(FieldGrowth, TheWatchReportsTheFirstRiseBeyondTheLimitOnce) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> sizes;
    int fires_at;  // index of the size that is reported, -1 for none
    double rise_db;
  };
  const Case cases[] = {
      {"a decaying field", {10, 9, 5, 1, 0.5}, -1, 0},
      {"a rise just below the limit", {10, 5, 19.4, 19.4}, -1, 0},
      {"a rise beyond the limit, reported once", {10, 5, 20.1, 40, 80}, 2, 3.03},
      {"the reference is the first value, not the smallest", {1, 0.01, 0.5, 1.9, 2.1}, 4, 3.22},
      {"a zero field first: the first positive size is the reference", {0, 0, 4, 3, 9}, 4, 3.52},
      {"a size that is not finite", {10, 10, inf}, 2, inf},
      {"not a number", {10, nan}, 1, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowthWatch watch;
    int fired = -1;
    double rise = 0;
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      std::optional<double> r = watch_growth(watch, c.sizes[k]);
      if (r) {
        EXPECT_EQ(fired, -1) << "reported twice";
        fired = int(k);
        rise = *r;
      }
    }
    EXPECT_EQ(fired, c.fires_at);
    if (c.fires_at >= 0) {
      if (std::isinf(c.rise_db))
        EXPECT_TRUE(std::isinf(rise));
      else
        EXPECT_NEAR(rise, c.rise_db, 0.01);
    }
  }
}

TEST(FieldGrowth, TheSizeIsTheDepthIntegralOfTheInteriorPoints) {
  Field field;
  field.field(1) = Complex(100, 0);  // boundary points: not counted
  field.field(2) = Complex(3, 4);
  field.field(3) = Complex(0, 1);
  field.field(4) = Complex(7, 0);
  EXPECT_DOUBLE_EQ(field_size(2, 0.5, field), (25 + 1) * 0.5);
}

// The march of the wedge medium on a flat 200 m bottom to 2 km; the range at
// which the guard fires (0 for never) and the largest rise.
struct Watched {
  double fired_at = 0;
  double largest_db = 0;
};

Watched march_flat_guide(const char* depth_record, const char* range_record) {
  InputDeck deck;
  deck.source = "25.0 100.0 150.0 1";
  deck.range = range_record;
  deck.depth = depth_record;
  deck.rational = "1500.0 6 1 0.0";
  deck.bathymetry = {"0 200", "-1 0"};
  deck.blocks.front().bottom_attenuation = {"0 0.5", "150 0.5", "195 10"};
  ScratchDir dir;
  dir.write("fort.1", deck.text());
  setenv("FORT1", (dir / "fort.1").c_str(), 1);
  setenv("FORT2", (dir / "fort.2").c_str(), 1);
  setenv("FORT3", (dir / "fort.3").c_str(), 1);
  auto state = std::make_unique<ModelState>();
  Units units;
  setup_model(*state, units);
  Grid& grid = state->grid;
  GrowthWatch watch;
  Watched result;
  watch_growth(watch, field_size(grid.n_depth, grid.depth_step, state->field));
  while (grid.range_max > grid.range_now) {
    range_update(units.input, grid, state->track, state->medium, state->pade, state->operators);
    march_step(grid.n_depth, grid.np, state->operators, state->field);
    grid.range_now = grid.range_now + grid.dr;
    if (watch_growth(watch, field_size(grid.n_depth, grid.depth_step, state->field)))
      result.fired_at = grid.range_now;
  }
  units.close_all();
  for (const char* unit : {"FORT1", "FORT2", "FORT3"}) unsetenv(unit);
  result.largest_db = watch.largest_db;
  return result;
}

TEST(FieldGrowth, TheGuardFiresOnTheFloatMarchThatGrowsAndNowhereElse) {
  const Watched coarse = march_flat_guide("400.0 0.5 4 300.0", "2000.0 5.0 10");
  EXPECT_EQ(coarse.fired_at, 0);
  EXPECT_LE(coarse.largest_db, 0.0);
  const Watched fine = march_flat_guide("400.0 0.1 20 300.0", "2000.0 1.0 50");
  std::printf("dz 0.1, dr 1: fired at %g m, largest rise %.1f dB\n", fine.fired_at,
              fine.largest_db);
  if constexpr (std::is_same_v<Real, float>) {
    EXPECT_GT(fine.fired_at, 0);
    EXPECT_LT(fine.fired_at, 1000);
    EXPECT_GT(fine.largest_db, 20);
  } else {
    EXPECT_EQ(fine.fired_at, 0);
    EXPECT_LE(fine.largest_db, 0.0);
  }
}

}  // namespace
}  // namespace pemarch
