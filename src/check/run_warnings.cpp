// The findings of the input check that the run prints too, on its console,
// where its results would be plainly wrong: the same functions over the same
// input as --check, from the reader's log the run keeps.
#include "check/check.h"
#include "check/check_parts.h"
#include "io/run_end.h"

namespace pemarch {

namespace {

using namespace check;

CheckedInput run_input(const ModelState& state, const ReadLog& log, const CommandLine& command) {
  CheckedInput in{state, log, command.files.input.name, command};
  recover_setup_values(in);
  in.setup_complete = true;
  in.for_run = true;
  return in;
}

// The findings' arithmetic with the traps held: a value that is no number
// (a spectrum beyond what the arithmetic holds) is told, it does not end the
// run.
void say_all(const Findings& findings, Units& units) {
  for (const Finding& f : findings) say_finding(units, f.id, f.place, f.lines);
}

}  // namespace

void say_setup_warnings(const ModelState& state, const ReadLog& log, const CommandLine& command,
                        Units& units) {
  const HeldTraps held;
  CheckedInput in = run_input(state, log, command);
  in.step = step_amplification(state);
  Findings found;
  find_run_warnings(in, found);
  find_step_warnings(in, found);
  say_all(found, units);
}

void say_block_warnings(const ModelState& state, const ReadLog& log, const CommandLine& command,
                        int block, Units& units) {
  const HeldTraps held;
  const CheckedInput in = run_input(state, log, command);
  Findings found;
  find_block_warnings(in, block, found);
  say_all(found, units);
}

void say_array_warnings(const ModelState& state, const ReadLog& log, const CommandLine& command,
                        int bottom_index, Real range_end, Units& units) {
  const HeldTraps held;
  CheckedInput in = run_input(state, log, command);
  add_array_growth(state, bottom_index, range_end, in.step);
  in.backward = backward_march(state, bottom_index, range_end);
  Findings found;
  find_step_warnings(in, found);
  say_all(found, units);
}

}  // namespace pemarch
