// Test helper: a model state filled by setup from an input deck.
#include "support/setup_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "io/run_end.h"
#include "io/units.h"
#include "run/run.h"

namespace pemarch::testing {

// Runs the program's setup inside the test process: the deck is written to the scratch directory,
// FORT1 names it for the duration of setup, and the filled state goes to the caller. The
// environment is shared by the whole process, so calls must not overlap. A RunStop marks the test
// failed, yet the state is still returned as far as setup got.
std::unique_ptr<ModelState> state_after_setup(const ScratchDir& dir, const InputDeck& deck) {
  dir.write("input", deck.text());
  setenv("FORT1", (dir / "input").c_str(), 1);
  auto state = std::make_unique<ModelState>();
  Units units;
  try {
    setup_model(*state, units);
  } catch (const RunStop& stop) {
    ADD_FAILURE() << "setup stopped: " << stop.console_records.at(0);
  }
  units.close_all();
  unsetenv("FORT1");
  return state;
}

std::unique_ptr<ModelState> lossy_waveguide_after_setup(const ScratchDir& dir, int np,
                                                        const char* depth, const char* source,
                                                        const char* range) {
  InputDeck deck;
  deck.source = source;
  deck.range = range;
  deck.depth = depth;
  deck.rational = "1500.0 " + std::to_string(np) + " 1 100.0";
  deck.elements = {"0 0 1"};
  deck.headings = {"0 0 0"};
  return state_after_setup(dir, deck);
}

}  // namespace pemarch::testing
