// The input check's warnings: one function per kind of mistake, each over
// the model state and the reader's log; the run would go on, likely not as
// meant.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "check/check_parts.h"
#include "run/run.h"
#include "state/grid_rules.h"

namespace pemarch::check {

namespace {

// Below this many grid points per wavelength the depth operator is coarse.
constexpr double min_points_per_wavelength = 10;
// A range step of more than this many reference wavelengths.
constexpr double max_step_wavelengths = 10;
// A maximum range below this looks like kilometres, a frequency below this like kHz.
constexpr double min_plausible_range_m = 100;
constexpr double min_plausible_frequency_hz = 1;
// Constraints dropped within this fraction of the maximum range are dropped near the start.
constexpr double early_drop_fraction = 0.1;
// Bottom attenuation above this (dB per wavelength) is taken for an absorbing layer.
constexpr double absorbing_attenuation = 2;
// Findings of one kind about single records shown before they are counted.
constexpr int shown_per_kind = 3;

void warn_units(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  if (grid.range_max < min_plausible_range_m) {
    out.push_back(record_label(in.log, InputRecord::range_line) + ": maximum range " +
                  show(grid.range_max) + " m is under " + show(min_plausible_range_m) +
                  " m: ranges are in metres (is it in km?)");
  }
  if (in.freq < min_plausible_frequency_hz) {
    out.push_back(record_label(in.log, InputRecord::source_line) + ": frequency " + show(in.freq) +
                  " Hz is under " + show(min_plausible_frequency_hz) +
                  " Hz: frequencies are in Hz (is it in kHz?)");
  }
}

void warn_depths_below_grid(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const double bottom = grid_bottom(grid);
  if (in.rcv_depth > bottom) {
    out.push_back(record_label(in.log, InputRecord::source_line) + ": receiver depth " +
                  show(in.rcv_depth) + " m lies below the grid bottom at " + show(bottom) +
                  " m (the field is zero there)");
  }
  if (in.state.receiver.n_plot_depth > grid.n_depth + 2 && grid.run_mode == 1) {
    out.push_back(record_label(in.log, InputRecord::depth_line) + ": plot depth " +
                  show(in.depth_plot) + " m lies below the grid bottom at " + show(bottom) +
                  " m (field records hold zeros below it)");
  }
}

// Source or receiver below the seafloor at the start of the track, and in
// that case whether the bottom there is an absorbing layer.
void warn_in_bottom(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const Track& track = in.state.track;
  const double seafloor = track.bath_depth(1);
  auto check = [&](const char* what, double depth, bool from_command_line = false) {
    if (!(depth > seafloor) || depth > grid_bottom(grid)) return;
    const std::string label = from_command_line ? std::string("--source-depths")
                                                : record_label(in.log, InputRecord::source_line);
    std::string text = label + ": " + what + " " + show(depth) + " m lies below the seafloor at " +
                       show(seafloor) + " m at the source";
    // Bottom entry j belongs to grid point bottom_index + j.
    const int point = static_cast<int>(depth / grid.depth_step + 1.5);
    const int j = point - track.bottom_index;
    if (j >= 1 && j <= grid.n_depth + 2 && in.state.medium.attn_bottom(j) > absorbing_attenuation)
      text += ", in the absorbing layer (attenuation " + show(in.state.medium.attn_bottom(j), 3) +
              " dB per wavelength)";
    out.push_back(text);
  };
  if (in.depth_values.empty()) {
    check("source depth", grid.src_depth);
  } else {
    for (double depth : in.depth_values) check("source depth", depth, true);
  }
  check("receiver depth", in.rcv_depth);
}

void warn_coarse_grid(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const double shortest = wavelength(in, in.min_speed);
  const double per_wavelength = shortest / grid.depth_step;
  if (!(per_wavelength < min_points_per_wavelength)) return;
  out.push_back(
      record_label(in.log, InputRecord::depth_line) + ": depth step " + show(grid.depth_step) +
      " m gives " + show(per_wavelength, 3) + " points per wavelength (" + show(shortest, 4) +
      " m at " + show(in.min_speed) + " m/s); about " + show(min_points_per_wavelength) +
      " are needed: a step of at most " + show(shortest / min_points_per_wavelength, 3) + " m");
}

void warn_long_step(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const double steps = grid.dr / wavelength(in, grid.c_ref);
  if (!(steps > max_step_wavelengths)) return;
  out.push_back(record_label(in.log, InputRecord::range_line) + ": range step " + show(grid.dr) +
                " m is " + show(steps, 3) + " wavelengths (" + show(wavelength(in, grid.c_ref), 4) +
                " m at the reference speed " + show(grid.c_ref) + " m/s)");
}

// The range up to which the environment changes along the march, or 0 for a
// range-independent run.
double last_environment_change(const CheckedInput& in) {
  const Track& track = in.state.track;
  const Grid& grid = in.state.grid;
  double last = 0;
  for (int i = 2; i <= track.bath_range.extent(); ++i) {
    if (track.bath_range(i) < track.bath_range(i - 1)) break;
    if (track.bath_depth(i) != track.bath_depth(i - 1))
      last = std::min<double>(track.bath_range(i), grid.range_max);
    if (track.bath_range(i) >= grid.range_max) break;
  }
  for (const ReadStatement& s : in.log.statements)
    if (s.record == InputRecord::next_block_range && s.block < in.n_blocks && !s.values.empty())
      last = std::max(last, s.values[0]);
  return last;
}

void warn_constraints_dropped_early(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const double drop = in.state.track.stab_range;
  if (grid.n_stab <= 0 || !(drop < grid.range_max)) return;
  if (drop > early_drop_fraction * grid.range_max) return;
  const double change = last_environment_change(in);
  if (change <= 0) return;
  out.push_back(record_label(in.log, InputRecord::rational_line) +
                ": the stability constraints are dropped at " + show(drop) +
                " m, near the start of a range-dependent run (the environment changes up to " +
                show(change) + " m); a drop range below dr keeps them for the whole run");
}

// The lowest grid point the bottom profiles reach anywhere along the track.
int shallowest_bottom_index(const CheckedInput& in) {
  const Track& track = in.state.track;
  const Grid& grid = in.state.grid;
  double shallowest = track.bath_depth(1);
  for (int i = 2; i <= track.bath_range.extent(); ++i) {
    if (track.bath_range(i) < track.bath_range(i - 1)) break;
    if (track.bath_range(i - 1) >= grid.range_max) break;
    shallowest = std::min<double>(shallowest, track.bath_depth(i));
  }
  return seafloor_index(shallowest, grid.depth_step, grid.n_depth);
}

// Points of each profile that fall outside the grid and are not used.
void warn_profile_points_outside(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const int bottom_point = grid.n_depth + 2;
  const int seafloor = shallowest_bottom_index(in);
  const ReadStatement* first = nullptr;  // first point outside, of the profile being read
  int count = 0;
  auto flush = [&]() {
    if (first == nullptr) return;
    const double z = first->values[0];
    out.push_back(statement_label(*first) + ": " + std::to_string(count) +
                  (count == 1 ? " point lies" : " points lie") +
                  " outside the grid, the first at depth " + show(z) + " m (the grid ends at " +
                  show(grid_bottom(grid)) +
                  " m); only the last value is used, on the deepest grid point");
    first = nullptr;
    count = 0;
  };
  const ReadStatement* previous = nullptr;
  for (const ReadStatement& s : in.log.statements) {
    if (previous != nullptr &&
        (s.record != previous->record || s.block != previous->block || !is_profile(s.record)))
      flush();
    previous = &s;
    if (!is_profile(s.record) || s.values.size() < 2) continue;
    const double z = s.values[0];
    if (z < 0) continue;  // the terminating record (or a first depth above the surface)
    // Bottom profiles are indexed from the seafloor.
    const int offset = s.record == InputRecord::water_speed ? 0 : seafloor;
    // Grid point of the depth; one step beyond the grid is rounding (the last
    // value is placed on the deepest point in any case).
    const double point = z / grid.depth_step + 1.5 + offset;
    if (point < bottom_point + 2) continue;
    if (first == nullptr) first = &s;
    ++count;
  }
  flush();
}

// Values after the last item of a record, and records that take their values
// from more than one line.
void warn_skipped_values(const CheckedInput& in, Findings& out) {
  int skipped_shown = 0, skipped_more = 0, spread_shown = 0, spread_more = 0;
  for (const ReadStatement& s : in.log.statements) {
    if (s.record == InputRecord::title) continue;
    if (!s.skipped_value.empty()) {
      if (skipped_shown++ < shown_per_kind) {
        const std::string where =
            s.record == InputRecord::source_line
                ? " beyond column " + std::to_string(source_line_columns)
                : std::string(" after the last value");
        out.push_back(statement_label(s) + ": \"" + s.skipped_value + "\"" + where +
                      " is not read");
      } else {
        ++skipped_more;
      }
    }
    if (s.last_line > s.first_line) {
      if (spread_shown++ < shown_per_kind) {
        out.push_back(statement_label(s) + ": its values continue on line " +
                      std::to_string(s.last_line) + " (a value missing on line " +
                      std::to_string(s.first_line) + "?)");
      } else {
        ++spread_more;
      }
    }
  }
  if (skipped_more > 0)
    out.push_back("input: " + std::to_string(skipped_more) +
                  " more records with values that are not read");
  if (spread_more > 0)
    out.push_back("input: " + std::to_string(spread_more) +
                  " more records whose values continue on the next line");
  if (in.source_items > 4) {
    out.push_back(record_label(in.log, InputRecord::source_line) +
                  ": values after the fourth (the run mode) are not read");
  }
  if (in.run_mode_unreadable) {
    out.push_back(record_label(in.log, InputRecord::source_line) +
                  ": the fourth value is not an integer run mode; the run takes run mode 1");
  }
  if (in.unread_lines > 0) {
    out.push_back("record " + std::to_string(in.first_unread_line) + " (input): " +
                  std::to_string(in.unread_lines) + (in.unread_lines == 1 ? " line" : " lines") +
                  " from here on are never read (the march ends at " +
                  show(in.state.grid.range_max) + " m)");
  }
}

void warn_no_archive(const CheckedInput& in, Findings& out) {
  if (in.state.grid.run_mode != 3) return;
  const std::string& dir = in.command.output_dir;
  std::error_code error;
  if (std::filesystem::exists(in.command.files.archive.path, error)) return;
  out.push_back(record_label(in.log, InputRecord::source_line) + ": run mode 3, and there is no " +
                archive_file_name + " in " + (dir.empty() ? "the working directory" : "'" + dir + "'") +
                ": the records would be appended to " + std::string(fallback_file_name));
}

// Run modes 2 and 3 without a heading (a count of 0, a stray slash): the
// march runs and the array phase writes nothing, as the rules have it.
void warn_no_headings(const CheckedInput& in, Findings& out) {
  if (in.state.grid.run_mode < 2 || in.state.array.n_heading != 0) return;
  out.push_back(record_label(in.log, InputRecord::heading_line) +
                ": no heading (a count of 0, or a '/' before it): the march runs and the array "
                "phase writes nothing");
}

// Float asked for on a grid where it loses accuracy.
void warn_float_precision(const CheckedInput& in, Findings& out) {
  if (in.command.precision != Precision::float_march || float_is_accurate(in.bound)) return;
  const Grid& grid = in.state.grid;
  out.push_back(record_label(in.log, InputRecord::range_line) + ", " +
                record_label(in.log, InputRecord::depth_line) + ": --precision float on " +
                show(grid.range_max) + " m in steps of " + show(grid.dr) +
                " m on a depth step of " + show(grid.depth_step) + " m (" +
                bound_text(in.bound.bound, in.bound.limit) + "): float loses accuracy; auto runs double");
}

// A rational step whose modulus exceeds 1 on the grid's spectrum.
void warn_amplifying_step(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const std::string label =
      record_label(in.log, InputRecord::rational_line) + ": np " + std::to_string(grid.np);
  if (amplifies(in.step.constrained) && grid.scheme.rotation_deg != 0) {
    out.push_back(label + " rotated by " + show(grid.scheme.rotation_deg) +
                  " degrees amplifies: " + amplification_text(in.step.constrained) +
                  " (dr = " + show(grid.dr) + " m)");
  } else if (amplifies(in.step.constrained)) {
    out.push_back(label + " with " + std::to_string(grid.n_stab) +
                  (grid.n_stab == 1 ? " constraint" : " constraints") +
                  " amplifies: " + amplification_text(in.step.constrained) +
                  " (dr = " + show(grid.dr) + " m); np 6 with 1 constraint does not");
  }
  if (in.step.unconstrained && amplifies(*in.step.unconstrained)) {
    out.push_back(label + " without constraints, from " + show(in.state.track.stab_range) +
                  " m on, amplifies: " + amplification_text(*in.step.unconstrained) +
                  " (dr = " + show(grid.dr) + " m); keep 1 constraint for the whole run");
  }
}

}  // namespace

// Every kind of warning; a new one is a function over CheckedInput added here.
constexpr void (*check_warnings[])(const CheckedInput&, Findings&) = {
    warn_units,
    warn_depths_below_grid,
    warn_in_bottom,
    warn_coarse_grid,
    warn_long_step,
    warn_constraints_dropped_early,
    warn_profile_points_outside,
    warn_skipped_values,
    warn_no_archive,
    warn_no_headings,
    warn_float_precision,
    warn_amplifying_step,
};

void find_warnings(const CheckedInput& in, Findings& out) {
  for (const auto& warn : check_warnings) warn(in, out);
  find_scheme_warnings(in, out);
}

}  // namespace pemarch::check
