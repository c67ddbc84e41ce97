// Placeholder: replaced by the self-starter.
#include "march/march.h"

namespace pemarch {

void self_starter(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops,
                  PadeTerms& pade, Field& field) {
  (void)grid, (void)bottom_index, (void)medium, (void)ops, (void)pade, (void)field;
}

}  // namespace pemarch
