// The run report: one JSON document that scripts read instead of the
// console, written at the end of every run and check (--report FILE or
// PEMARCH_REPORT): the program, the input, the precision and engine, every
// message with its identifier, kind, record, value and text, the files
// written with their record counts, how the run ended, its exit status and
// its wall time.  Its members are documented in docs/messages.md.
//
// The file is opened, and emptied, when the run starts, so that a report that
// cannot be written is refused before anything else happens; an empty file
// afterwards means the run never ended (it was killed).  A floating-point
// fault writes it from the trap's handler (io/run_end.h, arm_fault_report).
#pragma once

#include <string>

#include "cli/command_line.h"
#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

// How a run ended, for the report.
struct RunEnd {
  std::string end;         // "done", "refused", "io_error", "signal", "usage"
  std::string diagnostic;  // the standard-error line, or empty
  int exit_status = 0;     // a signal: 128 + its number, as a shell shows it
};

// Opens the report's file when the command line names one.  Returns 0, or
// exit status 2 after one line on standard error when it cannot be written.
int open_report(const CommandLine& command);

// Sets up the report a floating-point fault writes, once the units exist.
void arm_report(const CommandLine& command, const Units& units, const ModelState& state);

// Writes the report (nothing when none is asked for) and closes its file.
void write_report(const CommandLine& command, const Units& units, const ModelState* state,
                  const RunEnd& end);

}  // namespace pemarch
