// The input check (pemarch --check): setup reads unit 1 as in a run, writing
// nothing; what the run would do is summed up, and what looks wrong is said,
// one line per finding.  Also the run's estimate of its cost (run_cost.h).
#pragma once

#include "cli/command_line.h"
#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

// Prints the summary, the warnings and the errors on standard output.
// Returns the exit status: 0 clean, 1 warnings, 3 the run would be refused or
// the input cannot be read.
int check_input(ModelState& state, Units& units, const CommandLine& command);

}  // namespace pemarch
