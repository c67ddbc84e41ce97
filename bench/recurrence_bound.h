// The recurrence-bound reference of the march step, for the benchmarks only.
#pragma once

#include "state/model_state.h"

namespace pemarch::bench {

// The least work any march must do, on the same arrays: per term one forward
// sweep (explicit row product fused with the forward substitution) and one
// backward sweep (back substitution), nothing else: march_step's loops
// without the offsets.
void recurrence_bound(int n_depth, int np, const Operators& ops, Field& field);

}  // namespace pemarch::bench
