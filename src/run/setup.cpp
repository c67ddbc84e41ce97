// Setup: reads the head of the input file (input_head.cpp), derives the
// grid, the receiver position and the physical constants, checks the limits
// and refuses input the run cannot use, then builds the starting field and
// the operators of the march step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <span>
#include <string>

#include "env/environment.h"
#include "io/free_format.h"
#include "io/messages.h"
#include "io/read_log.h"
#include "io/records.h"
#include "march/march.h"
#include "output/output.h"
#include "rational/rational.h"
#include "run/run.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

constexpr float log10_e = 0.434294462f;  // single-precision log10(e)

// The derived values: double-precision arithmetic on the stored inputs,
// rounded to single precision when stored.
void derive_grid(const RunHead& head, ModelState& state) {
  Grid& grid = state.grid;
  Receiver& receiver = state.receiver;
  Track& track = state.track;
  receiver.range_decim = head.range_decim;
  receiver.depth_decim = head.depth_decim;
  track.stab_range = head.stab_range;
  grid.pi = single_pi;
  grid.atten_factor = static_cast<Real>(1.0 / (static_cast<double>(single_pi) * 40.0 * log10_e));
  grid.imag_unit = Complex(0, 1);
  grid.ang_freq = static_cast<Real>(2.0 * static_cast<double>(grid.pi) * head.freq);
  grid.k_ref = reference_wavenumber(head.freq, grid.c_ref);
  grid.tiny = static_cast<Real>(1e-20);
  track.bath_index = 1;
  receiver.step_count = 0;
  grid.range_now = grid.dr;
  const double receiver_position = static_cast<double>(head.rcv_depth) / grid.depth_step + 1;
  receiver.rcv_index = trunc_to_int(receiver_position);
  receiver.rcv_frac = static_cast<Real>(receiver_position - receiver.rcv_index);
  grid.n_depth = trunc_to_int(static_cast<double>(head.depth_max) / grid.depth_step - 0.5);
  receiver.n_plot_depth =
      trunc_to_int(static_cast<double>(head.depth_plot) / grid.depth_step - 0.5);
  track.bottom_index = seafloor_index(track.bath_depth(1), grid.depth_step, grid.n_depth);
  if (grid.dr > track.stab_range) track.stab_range = static_cast<Real>(2.0 * grid.range_max);
}

// Whether the source occupies grid points of the march: src_index and
// src_index + 1 (compared as src_index > n_depth + 1: a saturated index has no
// successor).
bool source_on_grid(const Grid& grid) {
  const int src_index = trunc_to_int(static_cast<double>(grid.src_depth) / grid.depth_step + 1);
  return src_index >= 1 && src_index <= grid.n_depth + 1;
}

void refuse_source_depth(const Grid& grid, const MessagePlace& place = {}) {
  refuse(MessageId::source_depth, place,
         {(grid.n_depth + 1.0) * grid.depth_step, static_cast<float>(grid.src_depth)});
}

// The limits of the arrays, then the input the run cannot use: each a
// refusal, before any output file is written.  A run of several source depths
// checks each depth's source by itself (`source_depth` false here) and its
// files with the depths'.
void refuse_unusable_input(const ModelState& state, const SetupInput& read, Units& units,
                           bool source_depth = true) {
  const Grid& grid = state.grid;
  const Receiver& receiver = state.receiver;
  const ReadLog* log = units.input.log;
  auto at = [&](InputRecord record, int item, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return place_of(log, record, item, text);
  };
  if (grid.n_depth > mz - 2) {
    const long long points = static_cast<long long>(grid.n_depth) + 2;
    refuse(MessageId::mz_limit, at(InputRecord::depth_line, 2, grid.depth_step),
           {points > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                     : static_cast<int>(points)});
  }
  if (grid.np > mp)
    refuse(MessageId::mp_limit, at(InputRecord::rational_line, 2, grid.np), {grid.np});
  if (read.bath_count > mr)
    refuse(MessageId::mr_limit, at(InputRecord::bathymetry, 0, read.bath_count), {read.bath_count});
  if (grid.np < 1)
    refuse(MessageId::np_below_one, at(InputRecord::rational_line, 2, grid.np), {grid.np});
  if (!(grid.dr > 0))
    refuse(MessageId::dr_not_positive, at(InputRecord::range_line, 2, grid.dr),
           {static_cast<float>(grid.dr)});
  const RangeSum range_sum = march_range_sum(grid.dr, grid.range_max);
  if (!range_sum.reaches) {
    refuse(MessageId::dr_too_small, at(InputRecord::range_line, 2, grid.dr),
           {static_cast<double>(grid.range_max), static_cast<float>(grid.dr)});
  }
  // A grid without a point below the surface: the source and receiver
  // checks below would blame them for it.
  if (grid.n_depth < 1) {
    refuse(MessageId::grid_depth, at(InputRecord::depth_line, 1, read.head.depth_max),
           {static_cast<float>(read.head.depth_max)});
  }
  if (source_depth && !source_on_grid(grid))
    refuse_source_depth(grid, at(InputRecord::source_line, 2, grid.src_depth));
  // The receiver reads grid points rcv_index and rcv_index + 1; below the
  // grid's bottom the field is zero (the run warns), beyond the arrays there
  // is none.
  if (receiver.rcv_index < 1) {
    refuse(MessageId::receiver_depth, at(InputRecord::source_line, 3, read.head.rcv_depth),
           {static_cast<float>(read.head.rcv_depth)});
  }
  if (receiver.rcv_index > mz - 1) {
    refuse(MessageId::receiver_beyond_arrays, at(InputRecord::source_line, 3, read.head.rcv_depth),
           {(mz - 1.0) * grid.depth_step, (grid.n_depth + 1.0) * grid.depth_step,
            static_cast<float>(read.head.rcv_depth)});
  }
  if (receiver.n_plot_depth > mz)
    refuse(MessageId::plot_depth, at(InputRecord::depth_line, 4, read.head.depth_plot),
           {mz, receiver.n_plot_depth});
  if (grid.run_mode >= 2 && range_sum.end) refuse_element_at_source(state.array, *range_sum.end);
  if (source_depth) refuse_shared_files(units, grid.run_mode);
}

// What every start shares: the out-of-band entries of the implicit matrices
// and the field cleared, the samples of a field record, the first
// environment block.
void prepare_start(ModelState& state, Units& units) {
  Grid& grid = state.grid;
  Receiver& receiver = state.receiver;
  for (int l = 1; l <= mp; ++l) {
    state.operators.lhs_upper(1, l) = Complex(0, 0);
    state.operators.lhs_lower(grid.n_depth + 2, l) = Complex(0, 0);
  }
  for (int i = 1; i <= grid.n_depth + 2; ++i) {
    state.field.field(i) = Complex(0, 0);
    state.field.field_work(i) = Complex(0, 0);
  }
  // Samples of a field record: every depth_decim-th grid point down to n_plot_depth.
  receiver.n_grid_out = receiver.depth_decim > 0 && receiver.n_plot_depth > 0
                            ? receiver.n_plot_depth / receiver.depth_decim
                            : 0;
  read_medium(units.input, grid, state.track.next_profile_range, state.medium);
  state.medium.floor_depth = state.track.bath_depth(1);
}

// Run mode 1's output at the first range: unit 3's header record, then the
// transmission loss and the field record of `field`.
void write_first_output(Units& units, const ModelState& state, Receiver& receiver,
                        const Field& field) {
  const std::int32_t header = receiver.n_grid_out;
  write_unformatted(units.field_file, {std::as_bytes(std::span(&header, 1))});
  write_range_output(units, state.grid, receiver, state.operators, field);
}

// The operators of the march step.
void build_march_operators(ModelState& state) {
  const Grid& grid = state.grid;
  pade_coefficients(grid.np, grid.n_stab, grid.scheme.rotation_deg, RationalKind::propagator,
                    grid.k_ref, grid.dr, state.pade);
  size_kept_rows(grid, state.operators);
  build_operators(grid, grid.np, state.track.bottom_index, state.medium, state.pade,
                  state.operators);
}

// The start of the march: the starting field, in run mode 1 the output at
// the first range, and the operators of the march step.
void start_march(ModelState& state, Units& units) {
  prepare_start(state, units);
  self_starter(state.grid, state.track.bottom_index, state.medium, state.operators, state.pade,
               state.field);
  if (state.grid.run_mode == 1) write_first_output(units, state, state.receiver, state.field);
  build_march_operators(state);
}

// Units 2 and 3 of source depth `text`: in its directory within the output
// directory (a name that is a full path stays as it is: one file for every
// depth, which the check of the run's files refuses).
RunFiles depth_files(const CommandLine& command, const std::string& text) {
  RunFiles files = command.files;
  const std::string dir = source_depth_directory(text);
  std::string out = command.output_dir;
  if (!out.empty() && out.back() != '/') out += '/';
  for (UnitFile* file : {&files.tl, &files.field}) {
    if (!file->name.empty() && file->name.front() == '/') continue;
    file->name = dir + "/" + file->name;
    file->path = out + file->name;
  }
  return files;
}

}  // namespace

Real reference_wavenumber(Real freq, Real c_ref) {
  return static_cast<Real>(2.0 * static_cast<double>(single_pi) * freq / c_ref);
}

void setup_depths(ModelState& state, Units& units, const CommandLine& command, DepthSweep& sweep) {
  SetupInput read;
  read_input_head(units.input, state, read);
  derive_grid(read.head, state);
  refuse_unusable_input(state, read, units, false);
  Grid& grid = state.grid;

  // Each depth as the input's would be read, and checked as its own run checks it.
  std::vector<Real> values;
  std::vector<bool> on_grid;
  for (const std::string& text : command.source_depths) {
    Real depth = 0;
    read_list_from_text(text, {item(depth)});
    grid.src_depth = depth;
    values.push_back(depth);
    on_grid.push_back(source_on_grid(grid));
  }
  const bool any = std::find(on_grid.begin(), on_grid.end(), true) != on_grid.end();
  for (std::size_t d = 0; d < values.size(); ++d) {
    grid.src_depth = values[d];
    if (on_grid[d]) continue;
    const SourceDepthContext named(messages_depth(command, command.source_depths[d], values[d]));
    const std::vector<TextRecord> records =
        compose(MessageId::source_depth,
                {(grid.n_depth + 1.0) * grid.depth_step, static_cast<float>(grid.src_depth)});
    std::string text;
    for (const TextRecord& record : records) text += std::string(record.str());
    sweep.refused.emplace_back(command.source_depths[d], text);
    // Refused alone; the last one, when none is left, stops the run.
    if (!any && d + 1 == values.size()) refuse_source_depth(grid);
    // The check names the refused depths itself.
    if (!command.check) say(units, MessageId::source_depth, records);
  }
  for (std::size_t d = 0; d < values.size(); ++d) {
    if (!on_grid[d]) continue;
    SourceDepth depth;
    depth.text = command.source_depths[d];
    depth.depth = values[d];
    if (grid.run_mode == 1 || grid.run_mode == 2) {
      depth.units = std::make_unique<Units>(depth_files(command, depth.text));
      if (command.check) {
        depth.units->tl_file.discard_records();
        depth.units->field_file.discard_records();
      }
    }
    sweep.depths.push_back(std::move(depth));
  }
  refuse_shared_files(units, grid.run_mode, sweep.depths);
  // Each depth's directory, before anything is written in it (one that
  // cannot be made fails the first write there, naming the file).
  for (const SourceDepth& depth : sweep.depths) {
    if (!depth.units || command.check) continue;
    for (const UnitFile* file : {&depth.units->tl_file.file(), &depth.units->field_file.file()}) {
      std::error_code ignored;
      std::filesystem::create_directories(std::filesystem::path(file->path).parent_path(), ignored);
    }
  }

  prepare_start(state, units);
  const int count = static_cast<int>(sweep.depths.size());
  std::vector<Real> depths;
  for (const SourceDepth& depth : sweep.depths) depths.push_back(depth.depth);
  reserve_depth_fields(grid.n_depth, count, sweep.fields);
  self_starter_fields(grid, state.track.bottom_index, state.medium, state.operators, state.pade,
                      depths.data(), sweep.fields);
  for (int f = 0; f < count; ++f) {
    SourceDepth& depth = sweep.depths[std::size_t(f)];
    depth.receiver = state.receiver;
    if (grid.run_mode == 1) {
      copy_depth_field(sweep.fields, f, state.field);
      grid.src_depth = depth.depth;
      write_first_output(*depth.units, state, depth.receiver, state.field);
    }
  }
  grid.src_depth = sweep.depths.front().depth;
  build_march_operators(state);
}

void setup_model(ModelState& state, Units& units) {
  SetupInput read;
  read_input_head(units.input, state, read);
  derive_grid(read.head, state);
  refuse_unusable_input(state, read, units);
  start_march(state, units);
}

}  // namespace pemarch
