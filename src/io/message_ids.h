// The identifiers and kinds of the console messages (io/messages.h holds
// their table), and the count of the messages a run printed.
#pragma once

namespace pemarch {

enum class MessageKind { refusal, warning, note };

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
};

// What a run printed on the console, by kind, and the exit status it
// leaves: that of its first refusal (3, or 2 for a refused variable).
struct MessageCounts {
  long refusals = 0, warnings = 0, notes = 0;
  int refusal_status = 0;
};

}  // namespace pemarch
