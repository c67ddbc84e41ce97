// Model states for the benchmarks, set up by the program's own setup from a
// small input deck: a flat 100 m water column over a fluid bottom, at 100 Hz.
#pragma once

#include <memory>

#include "state/model_state.h"

namespace pemarch::bench {

// A state after setup: the self-starter field at range dr and the operators
// of the march step, for n_depth interior points (0.25 m apart) and np terms.
std::unique_ptr<ModelState> flat_case(int n_depth, int np);

}  // namespace pemarch::bench
