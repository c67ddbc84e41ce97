// Test helper: a model state filled by the program's own setup from an input
// deck, so that the medium, the operators and the starting field are real ones.
#pragma once

#include <memory>

#include "state/model_state.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch::testing {

// The state after setup_model has read `deck` (written into `dir`): the field
// stands at range dr, the operators are those of the march step.  A deck that
// setup stops on is a test failure.  Use a run mode above 1, so that setup
// writes no file.
std::unique_ptr<ModelState> state_after_setup(const ScratchDir& dir, const InputDeck& deck);

// The state after setup of a 100 Hz source in 100 m of water over a lossy
// bottom with np terms and one constraint: `depth` (record 4) sets the grid,
// `source` (record 2, run mode 2 so that setup writes nothing) the source, and
// `range` (record 3) the step of the march.
std::unique_ptr<ModelState> lossy_waveguide_after_setup(const ScratchDir& dir, int np,
                                                        const char* depth, const char* source,
                                                        const char* range);

}  // namespace pemarch::testing
