// Placeholder: replaced by the driver.
#include "run/run.h"

namespace pemarch {

void run_model(ModelState& state, Units& units) { setup_model(state, units); }

void element_ranges(Column<Real>& elem_range, Real range_end, const Column<Real>& elem_offset,
                    int n_elem, Real heading_now) {
  (void)elem_range, (void)range_end, (void)elem_offset, (void)n_elem, (void)heading_now;
}

}  // namespace pemarch
