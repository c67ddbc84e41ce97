// The recurrence-bound reference: march_step's own two sweeps per term
// (src/march/march_sweeps.h) without the offsets, in the arithmetic march_step
// runs on this machine (fused where it fuses), so that the ratio of the two
// measures what the offsets and the rest of the step add, not the instruction
// set.
#include "recurrence_bound.h"

#include "march/march.h"
#include "march/march_sweeps.h"

namespace pemarch::bench {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("arch=x86-64-v3")]] void bound_fused(int n_depth, int np, const Operators& ops,
                                                   Field& field) {
  sweeps::two_sweep_step<true, false>(n_depth, np, ops, field);
}
#endif

void bound_portable(int n_depth, int np, const Operators& ops, Field& field) {
  sweeps::two_sweep_step<false, false>(n_depth, np, ops, field);
}

}  // namespace

void recurrence_bound(int n_depth, int np, const Operators& ops, Field& field) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (fused_arithmetic()) return bound_fused(n_depth, np, ops, field);
#endif
  bound_portable(n_depth, np, ops, field);
}

}  // namespace pemarch::bench
