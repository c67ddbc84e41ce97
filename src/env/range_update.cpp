// Placeholder: replaced by the range-dependent updates.
#include "env/environment.h"

namespace pemarch {

void range_update(InputUnit& input, const Grid& grid, Track& track, Medium& medium,
                  PadeTerms& pade, Operators& ops) {
  (void)input, (void)grid, (void)track, (void)medium, (void)pade, (void)ops;
}

}  // namespace pemarch
