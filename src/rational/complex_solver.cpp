// Placeholder: replaced by the dense complex solver.
#include "rational/rational.h"

namespace pemarch {

bool solve_complex_system(int, int, cdouble*, cdouble*) { return true; }
void swap_pivot_row(int, int, int, cdouble*, cdouble*) {}

}  // namespace pemarch
