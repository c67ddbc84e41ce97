// The driver: setup, the main march from dr to range_max, and the array
// phase, in which every heading restarts from the field at the end of the
// march and steps from element to element of a straight line array.
//
// The main thread writes the array phase's records strictly in heading
// order, a heading's records in one system call (their text made by the
// batch that computed its march).  Each heading's pressures come from its march in a batch
// (run/array_batch.cpp, computed ahead on worker threads by
// run/march_pool.cpp), which gives the bits of the one-heading path, or from
// the one-heading path itself, run here in the heading's turn when its batch
// met a fault: so the files are those of the plain loop, byte for byte, also
// when a heading ends the run.
#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "check/check.h"
#include "cli/precision.h"
#include "env/environment.h"
#include "io/free_format.h"
#include "io/messages.h"
#include "io/read_log.h"
#include "io/run_end.h"
#include "march/march.h"
#include "output/output.h"
#include "rational/rational.h"
#include "run/array_phase.h"
#include "run/run.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

// The main march, tested after the step: at least one step is always made,
// and the last output stands at the first range that reaches range_max.  The
// growth guard looks at the field every growth_check_interval-th step and
// after the last.
void march_to_range_max(ModelState& state, Units& units, Progress& progress, GrowthWatch& growth,
                        const CommandLine& command, ReadLog& log) {
  Grid& grid = state.grid;
  int since_guard = 0;
  int blocks_told = log.block;  // the blocks whose values were looked at
  do {
    stop_if_signalled_at_range(grid.range_now);
    range_update(units.input, grid, state.track, state.medium, state.pade, state.operators);
    if (log.block != blocks_told) {
      // An environment block taken in: its values, once, then its log.
      blocks_told = log.block;
      say_block_warnings(state, log, command, blocks_told, units);
      log.forget_block(blocks_told);
    }
    march_step(grid.n_depth, grid.np, state.operators, state.field);
    grid.range_now = grid.range_now + grid.dr;
    if (grid.run_mode == 1)
      write_range_output(units, grid, state.receiver, state.operators, state.field);
    if (++since_guard == growth_check_interval || !(grid.range_max > grid.range_now)) {
      since_guard = 0;
      guard_growth(growth, state, units);
    }
    progress_step(progress, grid);
  } while (grid.range_max > grid.range_now);
}

// The main march of several source depths: march_to_range_max with every
// depth's field through the same operators, each depth's output in its own
// files and its own growth guard.
void march_depths_to_range_max(ModelState& state, Units& units, Progress& progress,
                               DepthSweep& sweep, const CommandLine& command, ReadLog& log) {
  Grid& grid = state.grid;
  const int count = sweep.fields.count;
  const int n_points = grid.n_depth + 2;
  // One depth marches in the state's field, with the one-field step (the
  // same bits, and no lanes to spare).
  const bool one = count == 1;
  if (one) copy_depth_field(sweep.fields, 0, state.field);
  int since_guard = 0;
  int blocks_told = log.block;
  do {
    stop_if_signalled_at_range(grid.range_now);
    range_update(units.input, grid, state.track, state.medium, state.pade, state.operators);
    if (log.block != blocks_told) {
      blocks_told = log.block;
      say_block_warnings(state, log, command, blocks_told, units);
      log.forget_block(blocks_told);
    }
    if (one) {
      march_step(grid.n_depth, grid.np, state.operators, state.field);
    } else {
      march_step_fields(grid.n_depth, grid.np, state.operators, sweep.fields);
    }
    grid.range_now = grid.range_now + grid.dr;
    const bool guard = ++since_guard == growth_check_interval || !(grid.range_max > grid.range_now);
    if (guard) since_guard = 0;
    for (int f = 0; f < count; ++f) {
      SourceDepth& depth = sweep.depths[std::size_t(f)];
      if (grid.run_mode == 1) {
        // The points the output reads: the receiver's two, and the whole
        // field for a field record.
        if (one) {
          // The state's field is the depth's.
        } else if (field_record_due(depth.receiver)) {
          copy_depth_field(sweep.fields, f, state.field);
        } else {
          for (int i = depth.receiver.rcv_index; i <= depth.receiver.rcv_index + 1; ++i)
            if (i >= 1 && i <= n_points) state.field.field(i) = depth_point(sweep.fields, f, i);
        }
        write_range_output(*depth.units, grid, depth.receiver, state.operators, state.field);
      }
      if (guard) {
        if (!one) copy_depth_field(sweep.fields, f, state.field);
        const SourceDepthContext named(messages_depth(command, depth.text, depth.depth));
        guard_growth(depth.growth, grid, state.medium, state.field, units);
      }
    }
    progress_step(progress, grid);
  } while (grid.range_max > grid.range_now);
  if (one) {
    for (int i = 1; i <= n_points; ++i) set_depth_point(sweep.fields, 0, i, state.field.field(i));
  }
}

// The records of heading f computed elsewhere, as march_heading writes them.
void write_heading_results(Units& units, const Grid& grid, const ArrayPhase& array, int f,
                           Real range_end) {
  write_heading_record(units, grid, array.heading_deg(f), range_end, array.n_elem);
  write_element_record(units, range_end, array.elem_pressure(1));
  for (int l = 2; l <= array.n_elem; ++l)
    write_element_record(units, array.elem_range(l), array.elem_pressure(l));
}

// Run mode 3 archives the pressures of heading f (state.array.elem_pressure)
// for the source depth in grid.src_depth.
void archive_heading(Units& units, ModelState& state, int f, Real range_end) {
  const Grid& grid = state.grid;
  if (grid.run_mode != 3) return;
  outhlad(units, state.array.archive_header, grid.ang_freq, state.array.heading_deg(f), range_end,
          grid.src_depth, state.array.n_elem, state.array.elem_pressure);
}

// The end of heading f on the main thread, once its records are written and
// archived, in heading order: the progress line, and a stop asked for by a
// signal ends the run here, between two headings.
void finish_heading(ModelState& state, int f, Progress& progress) {
  progress_heading(progress, f);
  stop_if_signalled_after_heading(state.array.heading_deg(f));
}

// The array phase: the pressures of every heading at the array elements, for
// the state's source depth or, with `sweep`, for every depth of a run of
// several, each depth's records in heading order in its own unit 3 (run
// mode 2) or its own cells of the archive (run mode 3), depth after depth
// within a heading.
void run_array_phase(ModelState& state, Units& units, int n_threads, Progress& progress,
                     const CommandLine& command, const ReadLog& log, DepthSweep* sweep) {
  ArrayPhase& array = state.array;
  Grid& grid = state.grid;
  auto in = std::make_unique<ArrayInputs>();
  prepare_array_phase(state, *in, sweep != nullptr ? &sweep->fields : nullptr);
  const Real range_end = in->range_end;
  say_array_warnings(state, log, command, state.track.bottom_index, range_end, units);
  const ArrayPlan plan = plan_array_phase(*in, array, lane_code(), n_threads);
  ArrayResults results;
  MarchSource marches(*in, plan, results, n_threads);
  const int depths = in->depths;
  // Depth d's source depth and units (its own in a run of several).
  auto use_depth = [&](int d) -> Units& {
    if (sweep == nullptr) return units;
    SourceDepth& depth = sweep->depths[std::size_t(d)];
    grid.src_depth = depth.depth;
    return depth.units ? *depth.units : units;
  };
  // Run mode 3 archives heading f for depth d; in a run of several, each
  // depth tells a value on a cell edge once, as its own run does.
  auto archive_depth = [&](int f, int d) {
    bool* told = sweep != nullptr ? &sweep->depths[std::size_t(d)].told_cell_edge : nullptr;
    if (told) std::swap(*told, array.archive_header.told_cell_edge);
    archive_heading(units, state, f, range_end);
    if (told) std::swap(*told, array.archive_header.told_cell_edge);
  };
  // The name of depth d in the messages about it (its archive cell).
  auto depth_name = [&](int d) -> MessageDepth {
    if (sweep == nullptr) return {};
    const SourceDepth& depth = sweep->depths[std::size_t(d)];
    return messages_depth(command, depth.text, depth.depth);
  };

  // The one-heading path works on the state's own field, operators and
  // coefficients, as the plain loop does.
  const HeadingInputs heading_inputs{array, state.receiver, state.medium, state.track.bottom_index,
                                     range_end};
  HeadingWork heading_work{state.grid, state.field,      state.operators,
                           state.pade, array.elem_range, array.elem_pressure};
  // Marches whose pressures the one-heading path computed here, for the
  // headings that share them.
  std::vector<char> computed_here(std::size_t(plan.n_marches()), 0);
  for (int f = 1; f <= array.n_heading; ++f) {
    const int m = plan.march_of[std::size_t(f - 1)];
    if (m >= 0 && (computed_here[std::size_t(m)] || marches.ready(m))) {
      const Real* ranges = plan.ranges.data() + std::size_t(f - 1) * std::size_t(plan.n_ranges);
      std::copy(ranges, ranges + plan.n_ranges, array.elem_range.data());
      for (int d = 0; d < depths; ++d) {
        Units& out = use_depth(d);
        const SourceDepthContext named(depth_name(d));
        const Complex* pressures = results.pressures.data() + results.at(d, m);
        std::copy(pressures, pressures + plan.n_ranges, array.elem_pressure.data());
        if (grid.run_mode == 2) {
          const std::string& elements = results.text(d, m);
          if (elements.empty()) {
            // A march the one-heading path computed here: record by record.
            write_heading_results(out, grid, array, f, range_end);
          } else {
            // The heading's records, its element records made by the batch,
            // in one system call.
            std::string heading;
            append_record(heading,
                          heading_record(grid, array.heading_deg(f), range_end, array.n_elem));
            write_records(out.field_file, {heading, elements});
          }
        }
        archive_depth(f, d);
      }
    } else {
      // The one-heading path, with the traps on: it may end the run here.
      for (int d = 0; d < depths; ++d) {
        Units& out = use_depth(d);
        const SourceDepthContext named(depth_name(d));
        if (sweep != nullptr) {
          for (int i = 1; i <= in->n_depth + 2; ++i) array.saved_field(i) = in->saved_point(d, i);
        }
        march_heading(heading_inputs, f, heading_work, &out);
        if (m >= 0) {
          std::copy(array.elem_pressure.data(), array.elem_pressure.data() + plan.n_ranges,
                    results.pressures.data() + results.at(d, m));
          // What a failed batch made of the march is not used.
          results.text(d, m).clear();
        }
        archive_depth(f, d);
      }
      if (m >= 0) computed_here[std::size_t(m)] = 1;
    }
    finish_heading(state, f, progress);
  }
}

}  // namespace

MarchScheme march_scheme(const CommandLine& command) {
  return {command.rotation_deg,
          command.exact_seafloor ? SeafloorRule::exact : SeafloorRule::midpoint};
}

void refuse_variable(const RefusedVariable& variable) {
  refuse(MessageId::variable_refused,
         {variable.name, variable.allowed, variable.value.substr(0, 40)});
}

void run_model(ModelState& state, Units& units, Progress& progress, const CommandLine& command) {
  if (command.refused_precision) refuse_variable(*command.refused_precision);
  if (command.refused_portable) refuse_variable(*command.refused_portable);
  if (command.refused_rotation) refuse_variable(*command.refused_rotation);
  // Before setup: the self-starter already marches, with the scheme's step.
  select_portable_arithmetic(command.portable);
  state.grid.scheme = march_scheme(command);
  // The reader's account of the input, by which the run's warnings name
  // their records as --check does (nothing of it changes what is read).
  ReadLog log;
  struct Detach {
    InputUnit& input;
    ~Detach() { input.log = nullptr; }  // also when the run ends by a stop
  } detach{units.input};
  units.input.log = &log;
  const bool several = !command.source_depths.empty();
  DepthSweep sweep;
  // The files of every depth, for the run report, however the run ends.
  struct KeepFiles {
    const DepthSweep& sweep;
    Units& units;
    ~KeepFiles() { keep_depth_files(sweep, units); }
  } keep{sweep, units};
  if (several) {
    setup_depths(state, units, command, sweep);
  } else {
    setup_model(state, units);
  }
  // Refused before the march, so that a refused value costs no time and
  // leaves no file (run modes 2 and 3 write only in the array phase).
  const bool array_phase = state.grid.run_mode >= 2;
  if (array_phase && command.refused_threads) refuse_variable(*command.refused_threads);
  const int n_threads = array_phase ? command.threads : 1;
  announce_precision(command.auto_bound, float_error_limit_for(command.rotation_deg), units);
  say_setup_warnings(state, log, command, units);
  if (several) {
    // The size after the start, every depth's.
    for (int f = 0; f < sweep.fields.count; ++f) {
      SourceDepth& depth = sweep.depths[std::size_t(f)];
      start_growth_watch(state.grid, depth.depth, depth.growth);
      copy_depth_field(sweep.fields, f, state.field);
      const SourceDepthContext named(messages_depth(command, depth.text, depth.depth));
      guard_growth(depth.growth, state.grid, state.medium, state.field, units);
    }
    progress_run_begins(progress, state, units, n_threads);
    march_depths_to_range_max(state, units, progress, sweep, command, log);
    if (array_phase) run_array_phase(state, units, n_threads, progress, command, log, &sweep);
    return;
  }
  GrowthWatch growth;
  start_growth_watch(state.grid, state.grid.src_depth, growth);
  guard_growth(growth, state, units);  // the size after the start
  progress_run_begins(progress, state, units, n_threads);
  march_to_range_max(state, units, progress, growth, command, log);
  if (array_phase) run_array_phase(state, units, n_threads, progress, command, log, nullptr);
}

}  // namespace pemarch
