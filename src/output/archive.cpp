// Placeholder: replaced by the results archive.
#include "output/output.h"

namespace pemarch {

void outhlad(Units& units, ArchiveHeader& header, Real ang_freq, Real heading, Real range_end,
             Real src_depth, int n_elem, const Column<Complex>& elem_pressure) {
  (void)units, (void)header, (void)ang_freq, (void)heading, (void)range_end, (void)src_depth,
      (void)n_elem, (void)elem_pressure;
}

}  // namespace pemarch
