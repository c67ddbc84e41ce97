// The input check (pemarch --check): setup reads unit 1 as in a run, writing
// nothing; what the run would do is summed up, and what looks wrong is said,
// one line per finding.  Also the run's estimate of its cost (run_cost.h).
#pragma once

#include "cli/command_line.h"
#include "io/read_log.h"
#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

// Prints the summary, the warnings and the errors on standard output.
// Returns the exit status: 0 clean, 1 warnings, 3 the run would be refused or
// the input cannot be read.
int check_input(ModelState& state, Units& units, const CommandLine& command);

// The findings of the check that the run prints too, as console warnings,
// because its results would be plainly wrong (io/messages.h, use both).  The
// run keeps the reader's log of its input for them.
//  - after setup: a receiver or plot depth below the grid, a seafloor below
//    it, implausible values of the first environment block, and the growth
//    the main march's rational steps may give the field;
//  - when the march takes in environment block `block`: its values;
//  - before the first heading of the array phase: the growth of the element
//    steps and the march back toward the source.
void say_setup_warnings(const ModelState& state, const ReadLog& log, const CommandLine& command,
                        Units& units);
void say_block_warnings(const ModelState& state, const ReadLog& log, const CommandLine& command,
                        int block, Units& units);
void say_array_warnings(const ModelState& state, const ReadLog& log, const CommandLine& command,
                        int bottom_index, Real range_end, Units& units);

}  // namespace pemarch
