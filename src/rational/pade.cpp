// Placeholder: replaced by the Pade coefficient generator.
#include "rational/rational.h"

namespace pemarch {

void pade_coefficients(int np, int n_constraints, int pade_kind, Real k_ref, Real dr,
                       PadeTerms& pade) {
  (void)n_constraints, (void)pade_kind, (void)k_ref, (void)dr;
  for (int l = 1; l <= np; ++l) {
    pade.pade_num(l) = Complex(0.25, 0);
    pade.pade_den(l) = Complex(0.25, 0);
  }
}

void propagator_derivatives(int, int, double, double, cdouble*, cdouble*, cdouble*, cdouble*,
                            const double*, double) {}

}  // namespace pemarch
