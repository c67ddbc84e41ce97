// The progress display of a run: one line on standard error with the range
// reached, the headings done, the time spent and the time left.
//
// It is on with --progress or, by default, when standard error is a terminal
// (and CI is not set); never on standard output, never into a regular file,
// and it changes no byte of any output.  On a terminal the line is redrawn
// in place a few times a second and erased at the end; elsewhere (--progress
// into a pipe) one line is written every second or so.  The march calls
// progress_step once per step: a countdown, and only every so many steps a
// look at the clock.
#pragma once

#include <chrono>
#include <cstdint>

#include "cli/command_line.h"
#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

struct Progress {
  bool active = false;
  bool terminal = false;  // redraw in place, else one line per update
  // Steps left before the next look at the clock (a huge number when inactive).
  std::int64_t countdown = INT64_MAX;
  std::int64_t steps_per_look = 1;
  std::int64_t steps_since_look = 0;
  // What the run will do, from the state after setup.
  Real range_max = 0;
  int n_heading = 0;
  double march_cost = 0;    // estimated seconds of the main march
  double heading_cost = 0;  // estimated seconds of one heading
  // Where it stands.
  Real range_now = 0;
  int headings_done = 0;
  std::chrono::steady_clock::time_point start, last_look, last_draw;
  bool drawn = false;        // a line is on the terminal, the cursor just below it
  long foreign_records = 0;  // the run's own messages when the line was drawn
  const Units* units = nullptr;
};

// Standard error is a terminal that can redraw a line (TERM is not "dumb"),
// and the run is a CI job's (CI set and not empty): where a person watches.
bool stderr_is_a_terminal();
bool in_a_ci_job();

// Decides whether the display is on; does not draw yet.
Progress start_progress(ProgressMode mode);

// After setup: the run's size, for the estimate of the time left.
void progress_run_begins(Progress& progress, const ModelState& state, const Units& units,
                         int n_threads);

// Looks at the clock and draws when it is time (out of line).
void progress_look(Progress& progress);

// One main-march step done; grid.range_now is the range reached.
inline void progress_step(Progress& progress, const Grid& grid) {
  if (--progress.countdown > 0) return;
  progress.range_now = grid.range_now;
  progress_look(progress);
}

// Heading f of the array phase finished on the main thread.
void progress_heading(Progress& progress, int f);

// The run ends (normally or not): a line on a terminal is erased, so that the
// messages and diagnostics that follow stand alone.
void finish_progress(Progress& progress);

}  // namespace pemarch
