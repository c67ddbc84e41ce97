// Placeholder: replaced by the march step.
#include "march/march.h"

namespace pemarch {

void march_step(int n_depth, int np, const Operators& ops, Field& field) {
  (void)n_depth, (void)np, (void)ops, (void)field;
}

}  // namespace pemarch
