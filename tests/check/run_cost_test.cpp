// The run estimate's operator rebuilds along the track are those the march
// makes: on each deck below, under both seafloor rules, the estimate's count
// of rebuilds and of the rows they rebuild equals what range_update does when
// the march's updates are made step by step from the state setup left.  The
// decks: the wedge of examples/wedge (a slope over the whole run), a flat
// floor, a vertical step, bathymetry points closer than dr (the segment lags).
#include "check/run_cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "env/environment.h"
#include "march/march.h"
#include "support/setup_state.h"

namespace pemarch {
namespace {

struct Rebuilds {
  double count = 0, rows = 0, full = 0;
};

// The march's updates as the run makes them, without its steps: each
// rebuild a seafloor move makes, and its rows in rebuilds of every row
// (`rows`); `full` weighs a move of the exact seafloor within its cell, which
// only eliminates its rows again, by its measured share of a rebuild.
Rebuilds rebuilds_of_the_march(ModelState& state) {
  Grid& grid = state.grid;
  Units units;
  Rebuilds made;
  grid.range_now = grid.dr;
  do {
    const int old_bottom = state.track.bottom_index;
    const Real old_floor = state.medium.floor_depth;
    range_update(units.input, grid, state.track, state.medium, state.pade, state.operators);
    const bool moved =
        grid.scheme.seafloor == SeafloorRule::exact && state.medium.floor_depth != old_floor;
    if (state.track.bottom_index != old_bottom || moved) {
      const double rows =
          (grid.n_depth + 2.0 -
           first_row_a_seafloor_move_changes(old_bottom, state.track.bottom_index)) /
          grid.n_depth;
      const bool within_cell = state.track.bottom_index == old_bottom;
      made.count += 1;
      made.rows += rows;
      made.full += within_cell ? measured::within_cell_rebuild_share * rows : rows;
    }
    grid.range_now = grid.range_now + grid.dr;
  } while (grid.range_max > grid.range_now);
  return made;
}

TEST(RunCost, TheEstimateCountsTheRebuildsAndRowsTheMarchMakes) {
  struct Case {
    const char* name;
    std::string range, depth;
    std::vector<std::string> bathymetry;
  } cases[] = {
      {"the wedge", "4000.0 5.0 10", "400.0 0.5 4 300.0", {"0.0 200.0", "4000.0 0.0", "-1 0"}},
      {"a flat floor", "2000.0 10.0 1", "150.0 1.0 10 100.0", {"0 100", "-1 0"}},
      {"a step at 500 m",
       "1000.0 10.0 1",
       "150.0 1.0 10 100.0",
       {"0 100", "500 100", "500 60", "-1 0"}},
      {"points closer than dr",
       "1000.0 50.0 1",
       "150.0 1.0 10 100.0",
       {"0 100", "10 95", "20 90", "30 85", "40 80", "300 60", "-1 0"}},
  };
  for (const Case& c : cases) {
    for (const SeafloorRule rule : {SeafloorRule::midpoint, SeafloorRule::exact}) {
      SCOPED_TRACE(std::string(c.name) + (rule == SeafloorRule::exact ? ", exact" : ", midpoint"));
      testing::ScratchDir dir;
      testing::InputDeck deck;
      deck.source = "25.0 20.0 30.0 2";
      deck.range = c.range;
      deck.depth = c.depth;
      deck.elements = {"0 0 1"};
      deck.headings = {"0 0 0"};
      deck.bathymetry = c.bathymetry;
      auto state = testing::state_after_setup(dir, deck);
      state->grid.scheme.seafloor = rule;
      const RunEstimate estimate = estimate_run(*state, 1, 1);
      const Rebuilds made = rebuilds_of_the_march(*state);
      EXPECT_EQ(estimate.rebuilds, made.count);
      EXPECT_NEAR(estimate.full_rebuilds, made.full, 1e-9 * std::max(1.0, made.full));
      if (std::string(c.name) == "the wedge") {
        // Three quarters of the rows on average, every step with the exact seafloor.
        EXPECT_NEAR(made.rows / made.count, 0.75, 0.01);
        EXPECT_EQ(made.count, rule == SeafloorRule::exact ? 799 : 399);
      }
    }
  }
}

}  // namespace
}  // namespace pemarch
