// The input check (pemarch --check): setup reads the input as in a run, with
// every output unit discarding its records and the floating-point traps
// held, then the later environment blocks are read the way the march reads
// them; what the run would do is summed up, and what looks wrong is said,
// one line per finding:
//
//   warning: record N (what): ...   the run would go on, likely not as meant
//   error: ...                      the run would be refused or the input cannot be read
//
// Record N is the line of the input file.  Each warning is a small function
// over the model state and the reader's log (check_warnings below).
#include <fenv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "env/environment.h"
#include "io/free_format.h"
#include "io/read_log.h"
#include "io/run_end.h"
#include "run/command_line.h"
#include "run/run.h"
#include "run/run_cost.h"
#include "run/settings.h"

namespace pemarch {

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

constexpr const char* archive_file = "ARYRESPd.res";

// A number as a person writes it: up to `digits` significant digits.
std::string show(double value, int digits = 6) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// Runs of blanks as one, no blanks at the ends: a console record as a phrase.
std::string phrase(std::string_view record) {
  std::string out;
  for (char c : record) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// What the check learned about the input besides the model state.
struct CheckedInput {
  const ModelState& state;
  const ReadLog& log;
  std::string input_name;
  std::string output_dir;
  // Values setup keeps to itself, read again from the log and record 2.
  double freq = 0, rcv_depth = 0, depth_max = 0, depth_plot = 0;
  int source_items = 0;              // values record 2 holds in its first 60 characters (up to 5)
  bool run_mode_unreadable = false;  // a fourth value that is no integer
  int n_blocks = 1;                  // environment blocks the march takes in
  double min_speed = 0;              // slowest sound speed on the grid, all blocks
  long first_unread_line = 0;        // first line with text that is never read, or 0
  long unread_lines = 0;
  int n_threads = 1;
  bool setup_complete = false;  // setup returned: the state holds the run
};

using Findings = std::vector<std::string>;

// "record 4 (depth line)"
std::string record_label(const ReadLog& log, InputRecord record) {
  const ReadStatement* statement = log.find(record);
  std::string label = statement != nullptr ? "record " + std::to_string(statement->first_line)
                                           : std::string("record");
  return label + " (" + std::string(input_record_name(record)) + ")";
}

std::string statement_label(const ReadStatement& statement) {
  std::string label = "record " + std::to_string(statement.first_line) + " (" +
                      std::string(input_record_name(statement.record));
  if (is_profile(statement.record) || statement.record == InputRecord::next_block_range)
    label += ", block " + std::to_string(statement.block);
  return label + ")";
}

double grid_bottom(const Grid& grid) { return (grid.n_depth + 1.0) * grid.depth_step; }

double wavelength(const CheckedInput& in, double speed) { return speed / in.freq; }

// ---- warnings: one function per kind of mistake -----------------------------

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
  auto check = [&](const char* what, double depth) {
    if (!(depth > seafloor) || depth > grid_bottom(grid)) return;
    std::string text = record_label(in.log, InputRecord::source_line) + ": " + what + " " +
                       show(depth) + " m lies below the seafloor at " + show(seafloor) +
                       " m at the source";
    // Bottom entry j belongs to grid point bottom_index + j.
    const int point = static_cast<int>(depth / grid.depth_step + 1.5);
    const int j = point - track.bottom_index;
    if (j >= 1 && j <= grid.n_depth + 2 && in.state.medium.attn_bottom(j) > absorbing_attenuation)
      text += ", in the absorbing layer (attenuation " + show(in.state.medium.attn_bottom(j), 3) +
              " dB per wavelength)";
    out.push_back(text);
  };
  check("source depth", grid.src_depth);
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
  const double position = shallowest / grid.depth_step + 1;
  return std::clamp(position < 0 ? 0 : static_cast<int>(std::min(position, 1e9)), 2,
                    std::max(2, grid.n_depth));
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
        const char* where =
            s.record == InputRecord::source_line ? " beyond column 60" : " after the last value";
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
  const std::filesystem::path dir = in.output_dir.empty() ? "." : in.output_dir;
  std::error_code error;
  if (std::filesystem::exists(dir / archive_file, error)) return;
  out.push_back(record_label(in.log, InputRecord::source_line) + ": run mode 3, and there is no " +
                archive_file + " in " +
                (in.output_dir.empty() ? "the working directory" : "'" + in.output_dir + "'") +
                ": the records would be appended to ARYRESPs.res");
}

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
};

// ---- errors -------------------------------------------------------------

// A read that stopped setup, from the reader's log.
std::string read_error(const ReadLog& log) {
  const ReadFailure& f = log.failure;
  std::string where =
      "record " + std::to_string(f.line) + " (" + std::string(input_record_name(f.record));
  if (is_profile(f.record) || f.record == InputRecord::next_block_range)
    where += ", block " + std::to_string(f.block);
  where += ")";
  if (f.end_of_file) {
    return where + ": the input ends after this line, before the record is complete (" +
           std::to_string(f.item - 1) + " of " + std::to_string(f.items) + " values read)";
  }
  where += ", item " + std::to_string(f.item) + ": \"" + f.text + "\"";
  if (f.integer) {
    // A whole number that the reader refuses as an integer is too large for one.
    int ignored = 0;
    const bool whole = f.text.find_first_not_of("+-0123456789") == std::string::npos;
    const bool fits = read_list_from_text(f.text, {item(ignored)}) == TextReadStatus::ok;
    return where + (whole && !fits ? " does not fit a 4-byte integer" : " is not an integer");
  }
  // A number written with an exponent letter E, D or Q that is too large for
  // single precision; anything else is no number at all.
  std::string text = f.text;
  for (char& c : text)
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() && *end == '\0' && std::isfinite(value) &&
      std::fabs(value) > std::numeric_limits<float>::max())
    return where + " lies beyond the single-precision range";
  return where + " is not a number";
}

// The floating-point faults flagged, and the exit status of the run: that of
// the fault, or of the first of several, which the flags do not tell.
std::string fault_error(int flags, const CheckedInput& in) {
  std::string names, status;
  auto add = [&](int flag, const char* name, const char* number) {
    if (!(flags & flag)) return;
    if (!names.empty()) names += ", ";
    names += name;
    status += status.empty() ? number : std::string(" or ") + number;
  };
  add(FE_DIVBYZERO, "division by zero", "73");
  add(FE_INVALID, "invalid operation", "65");
  add(FE_OVERFLOW, "overflow", "72");
  std::string text = "setup meets a floating-point fault (" + names +
                     "): the run would end there with exit status " + status;
  const Grid& grid = in.state.grid;
  if (grid.c_ref == 0)
    text += "; " + record_label(in.log, InputRecord::rational_line) + ": reference speed 0";
  if (grid.depth_step == 0)
    text += "; " + record_label(in.log, InputRecord::depth_line) + ": depth step 0";
  return text;
}

// What a limit message means for this input, from the state setup left.
std::string limit_hint(const CheckedInput& in) {
  const Grid& grid = in.state.grid;
  if (grid.n_depth > mz - 2) {
    const double step = in.depth_max / (mz - 1.5);
    return " (" + record_label(in.log, InputRecord::depth_line) + ": a depth step of " +
           show(grid.depth_step) + " m over " + show(in.depth_max) + " m needs " +
           show(grid.n_depth + 2.0, 10) + " grid points, the program holds " + std::to_string(mz) +
           ": a depth step of at least " + show(step, 4) + " m, or a shallower grid)";
  }
  if (grid.np > mp) {
    return " (" + record_label(in.log, InputRecord::rational_line) + ": at most " +
           std::to_string(mp) + " rational terms)";
  }
  return " (" + record_label(in.log, InputRecord::bathymetry) + ": at most " +
         std::to_string(mr - 1) + " bathymetry points)";
}

bool is_limit_message(const std::string& text) {
  return text.rfind("Need to increase parameter", 0) == 0;
}

// ---- the summary --------------------------------------------------------

std::string bytes_text(double bytes) {
  if (bytes < 1e3) return show(bytes, 3) + " B";
  if (bytes < 1e6) return show(bytes / 1e3, 3) + " kB";
  if (bytes < 1e9) return show(bytes / 1e6, 3) + " MB";
  return show(bytes / 1e9, 3) + " GB";
}

std::string time_text(double seconds) {
  if (seconds < 1) return show(seconds, 2) + " s";
  if (seconds < 120) return show(seconds, 3) + " s";
  if (seconds < 7200) return show(seconds / 60, 3) + " min";
  return show(seconds / 3600, 3) + " h";
}

void summarise(const CheckedInput& in, Findings& out) {
  const ModelState& state = in.state;
  const Grid& grid = state.grid;
  const Receiver& receiver = state.receiver;
  const ArrayPhase& array = state.array;
  auto line = [&](const char* key, const std::string& text) {
    char head[24];
    std::snprintf(head, sizeof head, "  %-12s", key);
    out.push_back(head + text);
  };
  static constexpr const char* modes[] = {
      "", "1: transmission loss (unit 2) and field records (unit 3)",
      "2: array pressures as text (unit 3)", "3: array pressures to the results archive"};
  line("run mode", grid.run_mode >= 1 && grid.run_mode <= 3
                       ? modes[grid.run_mode]
                       : std::to_string(grid.run_mode) + ": the march alone, nothing written");
  line("source", show(in.freq) + " Hz at " + show(grid.src_depth) + " m, receiver at " +
                     show(in.rcv_depth) + " m");
  const double lambda = wavelength(in, grid.c_ref);
  line("wavelength", show(lambda, 4) + " m at the reference speed " + show(grid.c_ref) +
                         " m/s (k_ref " + show(grid.k_ref, 4) + " rad/m)");
  line("grid", std::to_string(grid.n_depth + 2) + " points to " + show(grid_bottom(grid)) +
                   " m, depth step " + show(grid.depth_step) +
                   " m = " + show(grid.depth_step / lambda, 3) + " wavelengths (" +
                   show(wavelength(in, in.min_speed) / grid.depth_step, 3) +
                   " points per wavelength at " + show(in.min_speed) + " m/s)");
  line("seafloor", show(state.track.bath_depth(1)) + " m at the source (last water point " +
                       std::to_string(state.track.bottom_index) + ")");
  const RunEstimate cost = estimate_run(state, in.n_blocks, in.n_threads);
  line("range", show(cost.march_steps, 10) + " steps of " + show(grid.dr) + " m (" +
                    show(grid.dr / lambda, 3) + " wavelengths) to " + show(grid.range_max) + " m");
  if (grid.run_mode == 1) {
    const double outputs = cost.march_steps + 1;
    const double records =
        receiver.range_decim >= 1 ? std::floor(outputs / receiver.range_decim) : 0;
    const double tl_bytes = outputs * (TextRecord().real(1).real(1).str().size() + 2);
    // An unformatted record: two 4-byte lengths around the samples.
    const double record_bytes = 8 + 8.0 * receiver.n_grid_out;
    line("output", show(outputs, 10) + " transmission-loss records (" + bytes_text(tl_bytes) +
                       "), " + show(records, 10) + " field records of " +
                       std::to_string(receiver.n_grid_out) + " samples (" +
                       bytes_text(12 + records * record_bytes) + ")");
  } else if (grid.run_mode >= 2) {
    line("array", std::to_string(array.n_heading) + " headings x " + std::to_string(array.n_elem) +
                      " elements, from " + show(array.elem_offset(1)) + " km on; " +
                      std::to_string(cost.threads) + (cost.threads == 1 ? " thread" : " threads"));
  }
  std::string rational = std::to_string(grid.np) + (grid.np == 1 ? " term, " : " terms, ") +
                         std::to_string(grid.n_stab) + " stability constraint" +
                         (grid.n_stab == 1 ? "" : "s");
  if (grid.n_stab > 0) {
    rational += state.track.stab_range < grid.range_max
                    ? ", dropped from " + show(state.track.stab_range) + " m on"
                    : ", kept for the whole run";
  }
  line("rational", rational);
  line("environment", std::to_string(in.n_blocks) +
                          (in.n_blocks == 1 ? " profile block" : " profile blocks") + ", " +
                          show(cost.rebuilds, 10) + " operator rebuilds along the track");
  line("memory", "about " + show(cost.memory_bytes / 1048576.0, 3) + " MiB");
  std::string time = "about " + time_text(cost.march_seconds + cost.array_seconds) + " (march " +
                     time_text(cost.march_seconds);
  if (grid.run_mode >= 2) time += ", array phase " + time_text(cost.array_seconds);
  line("run time", time + ", at the costs measured in docs/performance.md)");
}

// Setup and the later blocks, as a run reads them.  Throws what a run would meet.
void read_as_a_run(ModelState& state, Units& units, CheckedInput& in) {
  portable_arithmetic_requested();  // a run refuses a bad PEMARCH_PORTABLE first
  setup_model(state, units);
  in.setup_complete = true;
  Grid& grid = state.grid;
  in.min_speed = INFINITY;
  auto slowest = [&]() {
    for (int i = 1; i <= grid.n_depth + 2; ++i)
      in.min_speed = std::min({in.min_speed, static_cast<double>(state.medium.c_water(i)),
                               static_cast<double>(state.medium.c_bottom(i))});
  };
  slowest();
  // The march reads the next block once it has reached its range; one that
  // starts at or beyond range_max is never read.
  while (state.track.next_profile_range < grid.range_max) {
    read_medium(units.input, grid, state.track.next_profile_range, state.medium);
    ++in.n_blocks;
    slowest();
  }
  if (grid.run_mode >= 2) in.n_threads = array_phase_threads();
  // Whatever follows is never read.
  units.input.log = nullptr;
  std::string_view record;
  while (units.input.next_record(record)) {
    if (record.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (in.first_unread_line == 0) in.first_unread_line = units.input.line_number();
    ++in.unread_lines;
  }
}

// Values of setup's own that are not in the state.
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

}  // namespace

int check_input(ModelState& state, Units& units, const std::string& output_dir,
                const PrecisionUse& precision) {
  (void)precision;
  ReadLog log;
  units.input.log = &log;
  units.tl_file.discard_records();
  units.field_file.discard_records();
  units.console.discard_records();
  CheckedInput in{state, log, units.input.file_name(), output_dir};
  Findings summary, warnings, errors;

  // With the traps held, a fault raises its flag and the check goes on; a
  // fault flagged before a stop would have ended the run first.  They stay
  // held to the end, so that the check's own arithmetic on odd values can
  // never end it.
  fenv_t environment;
  feholdexcept(&environment);
  flush_denormals();
  try {
    read_as_a_run(state, units, in);
  } catch (const RunStop& stop) {
    recover_setup_values(in);
    for (const std::string& record : stop.console_records) {
      const std::string text = phrase(record);
      if (text.empty()) continue;
      errors.push_back(text + (is_limit_message(text) ? limit_hint(in) : ""));
    }
  } catch (const IoFailure& failure) {
    if (log.failed) {
      errors.push_back(read_error(log));
    } else if (failure.number == static_cast<int>(IoError::file_not_found)) {
      errors.push_back("the input file " + in.input_name + " does not exist (" +
                       failure.diagnostic + ")");
    } else {
      errors.push_back(failure.diagnostic);
    }
  }
  const int faults = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  units.input.log = nullptr;
  // The first fault ends the run, before any stop or read error met later.
  if (faults != 0) errors = {fault_error(faults, in)};

  std::printf("pemarch --check %s\n", in.input_name.c_str());
  if (const ReadStatement* title = log.find(InputRecord::title))
    std::printf("  %-12s%s\n", "title", phrase(title->skipped).c_str());
  if (in.setup_complete && faults == 0) {
    recover_setup_values(in);
    summarise(in, summary);
    for (const auto& warn : check_warnings) warn(in, warnings);
  }
  for (const std::string& line : summary) std::printf("%s\n", line.c_str());
  const char* result = !errors.empty()    ? "refused: the run would not go through"
                       : warnings.empty() ? "clean"
                                          : "warnings: the run would go on";
  std::printf("  %-12s%s (%zu %s, %zu %s)\n", "result", result, warnings.size(),
              warnings.size() == 1 ? "warning" : "warnings", errors.size(),
              errors.size() == 1 ? "error" : "errors");
  for (const std::string& line : warnings) std::printf("warning: %s\n", line.c_str());
  for (const std::string& line : errors) std::printf("error: %s\n", line.c_str());
  std::fflush(stdout);
  fesetenv(&environment);
  if (!errors.empty()) return exit_refused;
  return warnings.empty() ? 0 : exit_check_warnings;
}

}  // namespace pemarch
