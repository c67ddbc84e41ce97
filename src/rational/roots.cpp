// Placeholder: replaced by the polynomial root finder.
#include "rational/rational.h"

namespace pemarch {

void polynomial_roots(cdouble*, int, cdouble*) {}
void laguerre_root(const cdouble*, int, cdouble&, double, int) {}

}  // namespace pemarch
