// The progress line on standard error.
//
// On a terminal the cursor is kept at the start of the line below the
// progress line, so that anything else written meanwhile (a console message
// on the same terminal, a diagnostic) lands on a line of its own: the next
// update then starts a new progress line instead of moving up over it.
#include "cli/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/run_cost.h"
#include "io/run_end.h"

namespace pemarch {

namespace {

using Clock = std::chrono::steady_clock;

// Time between two draws: a few a second in place, one line a second elsewhere.
constexpr double terminal_interval_s = 0.25;
constexpr double line_interval_s = 1.0;
// The clock is looked at about this often; the countdown of steps adapts to it.
constexpr double look_interval_s = 0.02;
constexpr std::int64_t max_steps_per_look = std::int64_t{1} << 20;

constexpr const char* cursor_up = "\033[A";
constexpr const char* erase_to_end = "\033[K";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The display runs with the run's floating-point traps on: every conversion
// is of a value kept in range first.
std::string clock_text(double s) {
  const long total = static_cast<long>(std::clamp(s, 0.0, 1e9));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

void write_err(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;  // a display that cannot be written is simply not shown
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Messages of the run's own written since the line was drawn (they sit below it).
long foreign_records(const Progress& p) {
  return p.units != nullptr ? p.units->console.records_written() : 0;
}

std::string line_text(const Progress& p, Clock::time_point now) {
  char text[160];
  const bool km = p.range_max >= 1000;
  const double scale = km ? 1e-3 : 1.0;
  const double range = std::min<double>(p.range_now, p.range_max);
  int n = std::snprintf(text, sizeof text, "%.40s: range %.2f of %.2f %s",
                        program_name().c_str(), range * scale, p.range_max * scale,
                        km ? "km" : "m");
  std::string line(text, static_cast<std::size_t>(n));
  if (p.n_heading > 0)
    line += ", headings " + std::to_string(p.headings_done) + " of " + std::to_string(p.n_heading);
  const double elapsed = seconds(now - p.start);
  line += ", " + clock_text(elapsed) + " elapsed";
  // The work done, weighed with the estimated cost of the march and the headings.
  const double march_part = p.range_max > 0 ? range / p.range_max : 0;
  const double array_part =
      p.n_heading > 0 ? static_cast<double>(p.headings_done) / p.n_heading : 0;
  const double total = p.march_cost + p.n_heading * p.heading_cost;
  const double done =
      total > 0 ? (p.march_cost * march_part + p.n_heading * p.heading_cost * array_part) / total
                : march_part;
  if (done > 1e-6 && done < 1)
    line += ", about " + clock_text(elapsed * (1 - done) / done) + " left";
  return line;
}

void draw(Progress& p, Clock::time_point now) {
  const std::string text = line_text(p, now);
  if (!p.terminal) {
    write_err(text + "\n");
  } else if (p.drawn && foreign_records(p) == p.foreign_records) {
    write_err(std::string(cursor_up) + "\r" + text + erase_to_end + "\n");
  } else {
    write_err("\r" + text + erase_to_end + "\n");
  }
  p.drawn = true;
  p.foreign_records = foreign_records(p);
  p.last_draw = now;
}

void look(Progress& p) {
  const Clock::time_point now = Clock::now();
  const double since = seconds(now - p.last_look);
  // About look_interval_s between looks, whatever a step costs.
  if (since > 0) {
    const double wanted = static_cast<double>(p.steps_per_look) * look_interval_s / since;
    p.steps_per_look =
        static_cast<std::int64_t>(std::clamp(wanted, 1.0, static_cast<double>(max_steps_per_look)));
  }
  p.countdown = p.steps_per_look;
  p.last_look = now;
  const double interval = p.terminal ? terminal_interval_s : line_interval_s;
  if (!p.drawn || seconds(now - p.last_draw) >= interval) draw(p, now);
}

}  // namespace

bool stderr_is_a_terminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

bool in_a_ci_job() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

Progress start_progress(ProgressMode mode) {
  Progress p;
  if (mode == ProgressMode::off) return p;
  struct stat info {};
  // Never into a file.
  if (fstat(STDERR_FILENO, &info) != 0 || S_ISREG(info.st_mode)) return p;
  p.terminal = stderr_is_a_terminal();
  if (mode == ProgressMode::automatic && (!p.terminal || in_a_ci_job())) return p;
  p.active = true;
  return p;
}

void progress_run_begins(Progress& p, const ModelState& state, const Units& units, int n_threads) {
  if (!p.active) return;
  const RunEstimate cost = estimate_run(state, 1, n_threads);
  p.range_max = state.grid.range_max;
  p.range_now = state.grid.range_now;
  p.n_heading = state.grid.run_mode >= 2 ? state.array.n_heading : 0;
  p.march_cost = cost.march_seconds;
  p.heading_cost = p.n_heading > 0 ? cost.array_seconds / p.n_heading : 0;
  p.units = &units;
  p.start = p.last_look = p.last_draw = Clock::now();
  p.countdown = 1;
  p.steps_per_look = 1;
}

void progress_look(Progress& p) {
  if (!p.active) {
    p.countdown = INT64_MAX;
    return;
  }
  look(p);
}

void progress_heading(Progress& p, int f) {
  if (!p.active) return;
  p.range_now = p.range_max;
  p.headings_done = f;
  look(p);
}

void finish_progress(Progress& p) {
  if (!p.active) return;
  if (p.terminal && p.drawn && foreign_records(p) == p.foreign_records)
    write_err(std::string(cursor_up) + "\r" + erase_to_end);
  p.drawn = false;
  p.active = false;
}

}  // namespace pemarch
