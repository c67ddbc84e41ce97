// One engine: the run or the check of the command line, to its exit status,
// on the model compiled in one precision.  The program links the
// single-precision engine (namespace pemarch) and the double-precision one
// (the same sources compiled with the namespace renamed pemarch_double); main
// reads the command line once and hands the one value to the engine it chose.
#pragma once

#include "cli/command_line.h"

namespace pemarch {

// Makes the output directory, switches the traps on, runs or checks the input
// and returns the exit status.
int run_engine(const CommandLine& command);

// The run report of a command line refused before any engine runs (exit
// status 2), when it names a report.
void write_usage_report(const CommandLine& command);

}  // namespace pemarch

// The double-precision engine's run_engine.
int pemarch_double_run_engine(const pemarch_common::CommandLine& command);
