// Placeholder: replaced by the input file and setup.
#include "run/run.h"

namespace pemarch {

void setup_model(ModelState& state, Units& units) { (void)state, (void)units; }

}  // namespace pemarch
