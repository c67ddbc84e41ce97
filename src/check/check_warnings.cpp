// The input check's warnings: one function per kind of mistake, each over
// the model state and the reader's log; the run would go on, likely not as
// meant.  Each finding is a message of the table (io/messages.h) with the
// record and the value it points at; those whose results would be plainly
// wrong the run prints too (find_run_warnings, find_block_warnings).
#include <algorithm>
#include <cmath>
#include <string>

#include "check/check_parts.h"
#include "run/run.h"
#include "state/grid_rules.h"

namespace pemarch::check {

namespace {

using enum MessageId;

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
    out.push_back(finding(range_in_km,
                          place_of(in.log, InputRecord::range_line, 1, show(grid.range_max)),
                          {record_label(in.log, InputRecord::range_line), show(grid.range_max),
                           show(min_plausible_range_m)}));
  }
  if (in.freq < min_plausible_frequency_hz) {
    out.push_back(finding(frequency_in_khz,
                          place_of(in.log, InputRecord::source_line, 1, show(in.freq)),
                          {record_label(in.log, InputRecord::source_line), show(in.freq),
                           show(min_plausible_frequency_hz)}));
  }
}

void warn_receiver_below_grid(const CheckedInput& in, Findings& out) {
  const double bottom = grid_bottom(in.state.grid);
  if (!(in.rcv_depth > bottom)) return;
  out.push_back(finding(
      receiver_below_grid, place_of(in.log, InputRecord::source_line, 3, show(in.rcv_depth)),
      {record_label(in.log, InputRecord::source_line), show(in.rcv_depth), show(bottom)}));
}

void warn_plot_below_grid(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  if (!(in.state.receiver.n_plot_depth > grid.n_depth + 2 && grid.run_mode == 1)) return;
  out.push_back(finding(plot_below_grid,
                        place_of(in.log, InputRecord::depth_line, 4, show(in.depth_plot)),
                        {record_label(in.log, InputRecord::depth_line), show(in.depth_plot),
                         show(grid_bottom(grid))}));
}

// Source or receiver below the seafloor at the start of the track, and in
// that case whether the bottom there is an absorbing layer.
void warn_in_bottom(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const Track& track = in.state.track;
  const double seafloor = track.bath_depth(1);
  auto check = [&](MessageId id, int item, double depth, bool from_command_line = false) {
    if (!(depth > seafloor) || depth > grid_bottom(grid)) return;
    const std::string label = from_command_line ? std::string("--source-depths")
                                                : record_label(in.log, InputRecord::source_line);
    std::string layer;
    // Bottom entry j belongs to grid point bottom_index + j.
    const int point = static_cast<int>(depth / grid.depth_step + 1.5);
    const int j = point - track.bottom_index;
    if (j >= 1 && j <= grid.n_depth + 2 && in.state.medium.attn_bottom(j) > absorbing_attenuation)
      layer = ", in the absorbing layer (attenuation " + show(in.state.medium.attn_bottom(j), 3) +
              " dB per wavelength)";
    MessagePlace place = place_of(in.log, InputRecord::source_line, item, show(depth));
    if (from_command_line) place = {InputRecord::unnamed, 0, 0, 0, show(depth)};
    out.push_back(finding(id, place, {label, show(depth), show(seafloor), layer}));
  };
  if (in.depth_values.empty()) {
    check(source_below_seafloor, 2, grid.src_depth);
  } else {
    // Each about its depth, which the report names in a run of several.
    for (std::size_t d = 0; d < in.depth_values.size(); ++d) {
      const std::size_t before = out.size();
      check(source_below_seafloor, 2, in.depth_values[d], true);
      if (out.size() > before)
        out.back().depth =
            messages_depth(in.command, in.depths[d], static_cast<Real>(in.depth_values[d]));
    }
  }
  check(receiver_below_seafloor, 3, in.rcv_depth);
}

void warn_coarse_grid(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const double shortest = wavelength(in, in.min_speed);
  const double per_wavelength = shortest / grid.depth_step;
  if (!(per_wavelength < min_points_per_wavelength)) return;
  out.push_back(
      finding(coarse_grid, place_of(in.log, InputRecord::depth_line, 2, show(grid.depth_step)),
              {record_label(in.log, InputRecord::depth_line), show(grid.depth_step),
               show(per_wavelength, 3), show(shortest, 4), show(in.min_speed),
               show(min_points_per_wavelength), show(shortest / min_points_per_wavelength, 3)}));
}

void warn_long_step(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const double steps = grid.dr / wavelength(in, grid.c_ref);
  if (!(steps > max_step_wavelengths)) return;
  out.push_back(finding(long_step, place_of(in.log, InputRecord::range_line, 2, show(grid.dr)),
                        {record_label(in.log, InputRecord::range_line), show(grid.dr),
                         show(steps, 3), show(wavelength(in, grid.c_ref), 4), show(grid.c_ref)}));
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
  out.push_back(finding(
      constraints_dropped_early, place_of(in.log, InputRecord::rational_line, 4, show(drop)),
      {record_label(in.log, InputRecord::rational_line), show(drop), show(change)}));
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
    out.push_back(finding(profile_points_outside, place_of(*first, 1, show(z)),
                          {statement_label(*first),
                           std::to_string(count) + (count == 1 ? " point lies" : " points lie"),
                           show(z), show(grid_bottom(grid))}));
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
        out.push_back(finding(value_not_read, place_of(s, 0, s.skipped_value),
                              {statement_label(s), s.skipped_value, where}));
      } else {
        ++skipped_more;
      }
    }
    if (s.last_line > s.first_line) {
      if (spread_shown++ < shown_per_kind) {
        out.push_back(finding(
            values_spread, place_of(s),
            {statement_label(s), std::to_string(s.last_line), std::to_string(s.first_line)}));
      } else {
        ++spread_more;
      }
    }
  }
  if (skipped_more > 0)
    out.push_back(finding(more_values_not_read, {}, {std::to_string(skipped_more)}));
  if (spread_more > 0)
    out.push_back(finding(more_values_spread, {}, {std::to_string(spread_more)}));
  if (in.source_items > 4) {
    out.push_back(finding(source_values_after_fourth, place_of(in.log, InputRecord::source_line, 5),
                          {record_label(in.log, InputRecord::source_line)}));
  }
  if (in.run_mode_unreadable) {
    out.push_back(finding(run_mode_not_integer, place_of(in.log, InputRecord::source_line, 4),
                          {record_label(in.log, InputRecord::source_line)}));
  }
  if (in.unread_lines > 0) {
    MessagePlace place;
    place.line = in.first_unread_line;
    out.push_back(
        finding(lines_never_read, place,
                {std::to_string(in.first_unread_line),
                 std::to_string(in.unread_lines) + (in.unread_lines == 1 ? " line" : " lines"),
                 show(in.state.grid.range_max)}));
  }
}

// Float asked for on a grid where it loses accuracy.
void warn_float_precision(const CheckedInput& in, Findings& out) {
  if (in.command.precision != Precision::float_march || float_is_accurate(in.bound)) return;
  const Grid& grid = in.state.grid;
  out.push_back(
      finding(float_loses_accuracy, place_of(in.log, InputRecord::depth_line, 2),
              {record_label(in.log, InputRecord::range_line),
               record_label(in.log, InputRecord::depth_line), show(grid.range_max), show(grid.dr),
               show(grid.depth_step), bound_text(in.bound.bound, in.bound.limit)}));
}

// The rational steps whose growth over the steps they are used for exceeds
// 1 dB, and those with a pole on the grid's spectrum (run/soundness.cpp).
void warn_amplifying_step(const CheckedInput& in, Findings& out) {
  for (const StepGrowth& growth : in.step.sets) {
    if (!step_warns(growth)) continue;
    const MessagePlace place =
        place_of(in.log, InputRecord::rational_line, 2, std::to_string(in.state.grid.np));
    const std::string label = record_label(in.log, InputRecord::rational_line);
    const std::string advice = in.state.grid.scheme.rotation_deg != 0
                                   ? "Use a rotation of 30 to 45 degrees, or another dr."
                                   : "Use np 6 with 1 constraint, or another dr.";
    if (growth.pole) {
      out.push_back(finding(
          step_pole, place,
          {label, complex_text(growth.worst.at), growth.used_for, growth.coefficients, advice}));
    } else {
      out.push_back(finding(
          step_amplifies, place,
          {label, show(growth.growth_db, 3), growth.used_for, growth_detail(growth), advice}));
    }
  }
}

// The array marched back toward the source beyond what the precision keeps
// (run/soundness.cpp).
void warn_marched_back(const CheckedInput& in, Findings& out) {
  if (!in.backward || !marched_back_warns(*in.backward)) return;
  const BackwardMarch& back = *in.backward;
  // The heading's own record when the headings are listed one per record.
  MessagePlace place = place_of(in.log, InputRecord::heading_line, 0, show(back.heading));
  std::string label = record_label(in.log, InputRecord::heading_line);
  int k = 0;
  for (const ReadStatement& s : in.log.statements) {
    if (s.record != InputRecord::heading || ++k != back.heading_index) continue;
    place = place_of(s, 1, show(back.heading));
    label = statement_label(s);
  }
  if (!in.for_run && marched_back_overflows(back)) {
    out.push_back(finding(array_back_overflows, place,
                          {label, show(back.heading), show(back.distance_back, 4),
                           show(back.growth_db, 4), show(back.margin_db, 3)}));
    return;
  }
  out.push_back(
      finding(array_marched_back, place,
              {label, show(back.heading), show(back.distance_back, 4), show(back.worst_step_db, 3),
               show(back.growth_db, 4), show(back.margin_db, 3), back.precision,
               show(std::round(back.noise_from_m), 6)}));
}

}  // namespace

// Every kind of warning; a new one is a function over CheckedInput added here.
constexpr void (*check_warnings[])(const CheckedInput&, Findings&) = {
    warn_units,
    warn_receiver_below_grid,
    warn_plot_below_grid,
    warn_in_bottom,
    warn_seafloor_below_grid,
    warn_medium,
    warn_backwards,
    warn_coarse_grid,
    warn_long_step,
    warn_constraints_dropped_early,
    warn_profile_points_outside,
    warn_array,
    warn_skipped_values,
    warn_no_archive,
    warn_archive_files,
    warn_archive_cells,
    warn_float_precision,
    warn_amplifying_step,
    warn_marched_back,
};

void find_warnings(const CheckedInput& in, Findings& out) {
  for (const auto& warn : check_warnings) warn(in, out);
  find_scheme_warnings(in, out);
}

void find_run_warnings(const CheckedInput& in, Findings& out) {
  warn_receiver_below_grid(in, out);
  warn_plot_below_grid(in, out);
  warn_seafloor_below_grid(in, out);
  warn_medium_values(in, 1, true, out);
}

void find_block_warnings(const CheckedInput& in, int block, Findings& out) {
  warn_medium_values(in, block, true, out);
}

void find_step_warnings(const CheckedInput& in, Findings& out) {
  warn_amplifying_step(in, out);
  warn_marched_back(in, out);
}

}  // namespace pemarch::check
