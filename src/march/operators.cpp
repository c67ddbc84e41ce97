// Placeholder: replaced by the operator matrices.
#include "march/march.h"

namespace pemarch {

void build_operators(const Grid& grid, int np, int bottom_index, const Medium& medium,
                     const PadeTerms& pade, Operators& ops) {
  (void)np, (void)bottom_index, (void)medium, (void)pade;
  for (int i = 1; i <= grid.n_depth + 2; ++i) ops.dens_fac3(i) = 1;
}

}  // namespace pemarch
