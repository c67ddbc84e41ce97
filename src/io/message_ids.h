// The identifiers and kinds of the messages (io/messages.h holds their
// table), where in the input a message points, and what a run printed.
#pragma once

#include <string>
#include <vector>

#include "io/input_records.h"

namespace pemarch {

enum class MessageKind { refusal, warning, note };

// Who prints a message: the run on its console, the input check (pemarch
// --check) as one finding, or both: a finding of the check that the run also
// prints, as a console warning, because its results would be plainly wrong.
enum class MessageUse { run, check, both };

enum class MessageId {
  // The limits of the arrays.
  mz_limit,
  mp_limit,
  mr_limit,
  // Input the run cannot use.
  source_line_values,
  run_mode,
  element_count,
  heading_count,
  np_below_one,
  dr_not_positive,
  dr_too_small,
  source_depth,
  receiver_depth,
  plot_depth,
  bathymetry_empty,
  negative_last_profile_value,
  element_at_source,
  units_one_file,
  variable_refused,
  // The rational coefficients.
  laguerre_not_converging,
  singular_pade,
  // The results archive.
  archive_no_header,
  archive_element_count,
  archive_cell_outside,
  archive_record_beyond_limit,
  archive_elements_beyond,
  archive_cell_edge,
  // The march.
  step_amplifies,
  field_grew,
  precision_double,
  // The archive files before a run's first write.
  archive_file_torn,
  archive_passed_over,
  // ---- New entries go at the end, here (merges stay simple). ----
  // The input check: its findings about the input.
  range_in_km,
  frequency_in_khz,
  receiver_below_grid,
  plot_below_grid,
  source_below_seafloor,
  receiver_below_seafloor,
  coarse_grid,
  long_step,
  constraints_dropped_early,
  profile_points_outside,
  value_not_read,
  values_spread,
  more_values_not_read,
  more_values_spread,
  source_values_after_fourth,
  run_mode_not_integer,
  lines_never_read,
  no_archive,
  float_loses_accuracy,
  // Its errors: the input cannot be read, or setup meets a fault.
  read_not_a_number,
  read_not_an_integer,
  read_integer_too_large,
  read_beyond_single,
  read_ends_early,
  input_missing,
  input_unreadable,
  setup_fault,
  // Slips named where they are made (the check, and the run where the
  // results would be plainly wrong).
  seafloor_below_grid,
  water_speed_implausible,
  bottom_speed_implausible,
  density_implausible,
  attenuation_negative,
  bathymetry_backwards,
  profile_depths_backwards,
  offsets_in_metres,
  no_headings,
  grid_depth,
  receiver_beyond_arrays,
  array_marched_back,
  step_pole,
  march_update_fault,
  array_back_overflows,
  // The march's scheme: a rotation that grows steep waves, the remedies of
  // --rotation and --seafloor exact where the default scheme costs accuracy.
  steep_rotation,
  rotation_suggested,
  seafloor_off_midpoint,
  density_step_midpoint,
  // checkrun: the results files, judged alike by the run and by the check.
  archive_header_missing,
  fallback_unwritable,
};

// Where in the input file a message points: the record (its input line, its
// environment block for a profile, the item within the record) and the value
// as written.  Empty (line 0) when the message points nowhere in the input.
struct MessagePlace {
  InputRecord record = InputRecord::unnamed;
  long line = 0;
  int block = 0;  // environment block of a profile or block range, from 1
  int item = 0;   // 1-based value of the record, or 0
  std::string value;
};

// The source depth that a message of a run of several depths concerns: the
// depth as given on the command line (it names the depth's directory), and
// its value as the run reads it, in the fewest digits that read back to it
// (a JSON number).  Empty for a message of the whole run, and in a run of
// one source depth.
struct MessageDepth {
  std::string text;    // "30", "12.5"
  std::string number;  // "30", "12.5"
  bool named() const { return !text.empty(); }
};

// One message as a run (or the check) printed it.
struct SaidMessage {
  MessageId id;
  MessagePlace place;
  std::string text;  // as printed: its records without line ends, joined by a line feed
  MessageDepth depth;
};

// What a run printed on the console, by kind, and the exit status it
// leaves: that of its first refusal (3, or 2 for a refused variable).
struct MessageCounts {
  long refusals = 0, warnings = 0, notes = 0;
  int refusal_status = 0;
  std::vector<SaidMessage> said;  // every message, in order, for the run report
};

}  // namespace pemarch
