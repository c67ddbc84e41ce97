// The input check (pemarch --check): setup reads the input as in a run, with
// every output unit discarding its records and the floating-point traps
// held, then the later environment blocks are read the way the march reads
// them; what the run would do is summed up (check_summary.cpp), and what
// looks wrong is said, one line per finding:
//
//   warning: record N (what): ...   the run would go on, likely not as meant
//   error: ...                      the run would be refused or the input cannot be read
//
// Record N is the line of the input file.  Each warning is a small function
// over the model state and the reader's log (check_warnings.cpp), each error
// a function of what stopped the reading (check_errors.cpp).
#include "check/check.h"

#include <fenv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "check/check_parts.h"
#include "cli/command_line.h"
#include "env/environment.h"
#include "io/free_format.h"
#include "io/read_log.h"
#include "io/run_end.h"
#include "run/run.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

using namespace check;

// The seafloor depth at range r, along the bathymetry as given.
double seafloor_at(const Track& track, double r) {
  const int last = track.bath_range.extent();
  for (int i = 1; i < last; ++i) {
    const double r0 = track.bath_range(i), r1 = track.bath_range(i + 1);
    if (r1 < r0) break;
    if (r <= r1) {
      if (r1 == r0) return track.bath_depth(i + 1);
      return track.bath_depth(i) +
             (r - r0) * (track.bath_depth(i + 1) - track.bath_depth(i)) / (r1 - r0);
    }
  }
  return track.bath_depth(1);
}

// The updates before every step of the main march, as the run makes them,
// without the steps: the seafloor, the later environment blocks (one at most
// per step, read once the march has reached their range) and the constraints
// dropped, each with its rebuild of the operators.  So the check meets what
// the run meets there: the end of the input, a fault in a later block's
// medium, a coefficient search that fails.  The track is put back as setup
// left it, for the summary; `slowest` takes in the speeds of each block read.
template <class TakeBlock>
void march_updates(ModelState& state, Units& units, CheckedInput& in, TakeBlock slowest) {
  Grid& grid = state.grid;
  struct PutBack {
    ModelState& state;
    const Track start;
    const Real range_now;
    ~PutBack() {
      state.track = start;
      state.grid.range_now = range_now;
    }
  } put_back{state, state.track, grid.range_now};
  const int flagged_at_setup = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  long line = units.input.line_number();
  do {
    range_update(units.input, grid, state.track, state.medium, state.pade, state.operators);
    if (units.input.line_number() != line) {
      line = units.input.line_number();
      ++in.n_blocks;
      slowest();
    }
    if (in.fault_range < 0 && fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != flagged_at_setup)
      in.fault_range = grid.range_now;
    grid.range_now = grid.range_now + grid.dr;
  } while (grid.range_max > grid.range_now);
}

// Setup and the later blocks, as a run reads them.  Throws what a run would meet.
void read_as_a_run(ModelState& state, Units& units, CheckedInput& in) {
  // A run refuses a bad PEMARCH_PRECISION, then a bad PEMARCH_PORTABLE, first.
  if (in.command.refused_precision) refuse_variable(*in.command.refused_precision);
  if (in.command.refused_portable) refuse_variable(*in.command.refused_portable);
  if (in.command.refused_rotation) refuse_variable(*in.command.refused_rotation);
  state.grid.scheme = march_scheme(in.command);
  if (in.command.source_depths.empty()) {
    setup_model(state, units);
  } else {
    DepthSweep sweep;
    try {
      setup_depths(state, units, in.command, sweep);
    } catch (const RunStop&) {
      in.refused_depths = sweep.refused;
      throw;
    }
    for (const SourceDepth& depth : sweep.depths) {
      in.depths.push_back(depth.text);
      in.depth_values.push_back(depth.depth);
    }
    in.refused_depths = sweep.refused;
  }
  in.setup_complete = true;
  Grid& grid = state.grid;
  // As the run finds them: before the later blocks change the medium.
  in.step = step_amplification(state);
  in.bound = precision_error_bound(grid);
  if (in.command.auto_bound >= 0) in.bound.bound = in.command.auto_bound;
  in.min_speed = INFINITY;
  auto slowest = [&]() {
    for (int i = 1; i <= grid.n_depth + 2; ++i)
      in.min_speed = std::min({in.min_speed, static_cast<double>(state.medium.c_water(i)),
                               static_cast<double>(state.medium.c_bottom(i))});
  };
  slowest();
  march_updates(state, units, in, slowest);
  if (grid.run_mode >= 2) {
    if (in.command.refused_threads) refuse_variable(*in.command.refused_threads);
    in.n_threads = in.command.threads;
    // The array phase's steps, from the end of the march over the medium of
    // the last block the march takes in.
    const RangeSum sum = march_range_sum(grid.dr, grid.range_max);
    if (sum.end) {
      const int bottom =
          seafloor_index(seafloor_at(state.track, *sum.end), grid.depth_step, grid.n_depth);
      add_array_growth(state, bottom, *sum.end, in.step);
      in.backward = backward_march(state, bottom, *sum.end);
    }
  }
  // Whatever follows is never read.
  units.input.log = nullptr;
  std::string_view record;
  while (units.input.next_record(record)) {
    if (record.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (in.first_unread_line == 0) in.first_unread_line = units.input.line_number();
    ++in.unread_lines;
  }
}

}  // namespace

namespace check {

void recover_setup_values(CheckedInput& in) {
  if (const ReadStatement* source = in.log.find(InputRecord::source_line)) {
    Real freq = 0, src = 0, rcv = 0, extra = 0;
    int mode = 0;
    TextReadStatus status = read_list_from_text(
        source->text, {item(freq), item(src), item(rcv), item(mode)}, &in.source_items);
    in.run_mode_unreadable = status == TextReadStatus::error && in.source_items == 3;
    Real values[5] = {};
    int items = 0;
    read_list_from_text(
        source->text,
        {item(values[0]), item(values[1]), item(values[2]), item(values[3]), item(extra)}, &items);
    if (items == 5) in.source_items = 5;
    in.freq = freq;
    in.rcv_depth = rcv;
  }
  if (const ReadStatement* depth = in.log.find(InputRecord::depth_line)) {
    if (depth->values.size() == 4) {
      in.depth_max = depth->values[0];
      in.depth_plot = depth->values[3];
    }
  }
}

}  // namespace check

int check_input(ModelState& state, Units& units, const CommandLine& command) {
  ReadLog log;
  units.input.log = &log;
  units.tl_file.discard_records();
  units.field_file.discard_records();
  units.console.discard_records();
  CheckedInput in{state, log, units.input.file_name(), command};
  std::vector<std::string> summary;
  Findings warnings, errors;

  // With the traps held, a fault raises its flag and the check goes on; a
  // fault flagged before a stop would have ended the run first.  They stay
  // held to the end, so that the check's own arithmetic on odd values can
  // never end it.
  fenv_t environment;
  feholdexcept(&environment);
  flush_denormals();
  bool throw_away_stop = false;
  try {
    read_as_a_run(state, units, in);
  } catch (const RunStop& stop) {
    recover_setup_values(in);
    // Every source depth refused: each is named below.
    if (stop.id == MessageId::source_depth && !in.refused_depths.empty()) throw_away_stop = true;
    const std::optional<Finding> source =
        stop.id == MessageId::source_line_values ? source_line_error(log) : std::nullopt;
    if (source) {
      errors.push_back(*source);
    } else {
      std::vector<std::string> lines;
      for (const std::string& record : stop.console_records) {
        const std::string text = phrase(record);
        if (!text.empty()) lines.push_back(text);
      }
      if (!lines.empty() && is_limit_message(stop.id)) lines.back() += limit_hint(in);
      if (!lines.empty()) errors.push_back({stop.id, stop.place, lines});
    }
  } catch (const IoFailure& failure) {
    if (log.failed) {
      errors.push_back(read_error(log));
    } else if (failure.number == static_cast<int>(IoError::file_not_found)) {
      errors.push_back(finding(MessageId::input_missing, {}, {in.input_name, failure.diagnostic}));
    } else {
      errors.push_back(finding(MessageId::input_unreadable, {}, {failure.diagnostic}));
    }
  }
  const int faults = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  units.input.log = nullptr;
  // Source depths the run would refuse alone, each by its name.
  if (throw_away_stop) errors.clear();
  for (const auto& [depth, message] : in.refused_depths) {
    MessagePlace place;
    place.value = depth;
    // Named as the run names it: its value read as setup reads it.
    Real value = 0;
    read_list_from_text(depth, {item(value)});
    errors.push_back({MessageId::source_depth,
                      place,
                      {"source depth " + depth + ": " + phrase(message)},
                      messages_depth(command, depth, value)});
  }
  // The first fault ends the run, before any stop or read error met later.
  if (faults != 0) {
    recover_setup_values(in);
    errors = {fault_error(faults, in)};
  }

  std::printf("%s --check %s\n", program_name().c_str(), in.input_name.c_str());
  if (const ReadStatement* title = log.find(InputRecord::title))
    std::printf("  %-12s%s\n", "title", phrase(title->skipped).c_str());
  if (in.setup_complete && faults == 0) {
    recover_setup_values(in);
    summarise(in, summary);
    find_warnings(in, warnings);
    // A finding that foresees the run's end is an error (the march back's overflow).
    for (auto it = warnings.begin(); it != warnings.end();) {
      if (message(it->id).kind != MessageKind::refusal) {
        ++it;
        continue;
      }
      errors.push_back(*it);
      it = warnings.erase(it);
    }
  }
  for (const std::string& line : summary) std::printf("%s\n", line.c_str());
  // Errors that are refused source depths alone: the run goes on without them.
  const bool in_part = in.setup_complete && faults == 0 && !in.refused_depths.empty() &&
                       errors.size() == in.refused_depths.size();
  const char* result = in_part ? "refused in part: the run would leave out the depths below"
                       : !errors.empty()  ? "refused: the run would not go through"
                       : warnings.empty() ? "clean"
                                          : "warnings: the run would go on";
  std::printf("  %-12s%s (%zu %s, %zu %s)\n", "result", result, warnings.size(),
              warnings.size() == 1 ? "warning" : "warnings", errors.size(),
              errors.size() == 1 ? "error" : "errors");
  // Each finding as one line, kept as a message of the check for its report.
  auto print = [&](const char* tag, const Finding& f) {
    const std::string line = tag + finding_text(f.lines);
    std::printf("%s\n", line.c_str());
    note_message(units.messages, f.id, f.place, {line}, f.depth);
  };
  for (const Finding& f : warnings) print("warning: ", f);
  for (const Finding& f : errors) print("error: ", f);
  std::fflush(stdout);
  fesetenv(&environment);
  if (!errors.empty()) return exit_refused;
  return warnings.empty() ? 0 : exit_check_warnings;
}

}  // namespace pemarch
