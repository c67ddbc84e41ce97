// Setup's reading of the head of the input file: records 1 to 5 (the run's
// head), the line array and its headings, and the bathymetry.
#include <limits>
#include <string>

#include "io/free_format.h"
#include "io/messages.h"
#include "io/read_log.h"
#include "run/run.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

// Records 6 and 7: a first value a, a last value b and a count n.  n < 0 reads
// |n| further records of one value each; n >= 2 spaces n values evenly from a
// to b.  Returns |n|.
int read_value_list(InputUnit& input, Column<Real>& values, MessageId too_many, InputRecord line,
                    InputRecord entry) {
  Real first = 0, last = 0;
  int count = 0;
  note_reading(input, line);
  read_list(input, {item(first), item(last), item(count)});
  long long magnitude = count < 0 ? -static_cast<long long>(count) : count;
  if (magnitude > values.extent()) refuse(too_many, {values.extent(), count});
  int n = static_cast<int>(magnitude);
  note_reading(input, entry);
  if (count < 0) {
    for (int k = 1; k <= n; ++k) read_list(input, {item(values(k))});
  } else if (count == 1) {
    values(1) = first;
  } else if (count >= 2) {
    double step = (static_cast<double>(last) - first) / (count - 1);
    for (int k = 1; k <= n; ++k) values(k) = static_cast<Real>(first + (k - 1) * step);
  }
  return n;
}

// The bathymetry list: one point per record, ended by the first negative
// range.  Points beyond mr are read but not stored, so that the limit message
// can report the full count.  Returns the count, the terminating record included.
int read_bathymetry(InputUnit& input, Track& track) {
  note_reading(input, InputRecord::bathymetry);
  int count = 0;
  for (;;) {
    Real range = 0, depth = 0;
    read_list(input, {item(range), item(depth)});
    if (count < std::numeric_limits<int>::max()) ++count;
    if (count <= track.bath_range.extent()) {
      track.bath_range(count) = range;
      track.bath_depth(count) = depth;
    }
    if (range < 0) return count;
  }
}

}  // namespace

void read_run_head(InputUnit& input, Grid& grid, RunHead& head) {
  // Record 1, the title, is skipped.
  note_reading(input, InputRecord::title);
  read_list(input, {});

  // Record 2 is read as a 60-character text and then parsed; it never takes
  // values from the next line, and a missing fourth value means run mode 1.
  std::string source_line;
  note_reading(input, InputRecord::source_line);
  read_text(input, source_line_columns, source_line);
  int items_read = 0;
  std::string failed;
  read_list_from_text(
      source_line,
      {item(head.freq), item(grid.src_depth), item(head.rcv_depth), item(grid.run_mode)},
      &items_read, &failed);
  if (items_read < 3) {
    // Named as the reader names a failing value of another record.
    MessagePlace place;
    place.record = InputRecord::source_line;
    place.line = input.line_number();
    std::string what;
    if (!failed.empty()) {
      place.item = items_read + 1;
      place.value = failed;
      what = "item " + std::to_string(items_read + 1) + ", \"" + failed + "\", " +
             std::string(unread_text(why_not_read(failed, false)));
    } else if (source_line.find_first_not_of(" \t") == std::string::npos) {
      what = "the line is blank";
    } else {
      what = "it holds " + std::to_string(items_read) + (items_read == 1 ? " value" : " values");
    }
    refuse(MessageId::source_line_values, place, {static_cast<int>(place.line), what});
  }
  if (grid.run_mode == 0) grid.run_mode = 1;
  if (grid.run_mode < 1 || grid.run_mode > 3) refuse(MessageId::run_mode, {grid.run_mode});

  // Records 3 to 5.
  note_reading(input, InputRecord::range_line);
  read_list(input, {item(grid.range_max), item(grid.dr), item(head.range_decim)});
  note_reading(input, InputRecord::depth_line);
  read_list(input, {item(head.depth_max), item(grid.depth_step), item(head.depth_decim),
                    item(head.depth_plot)});
  note_reading(input, InputRecord::rational_line);
  read_list(input, {item(grid.c_ref), item(grid.np), item(grid.n_stab), item(head.stab_range)});
}

void read_input_head(InputUnit& input, ModelState& state, SetupInput& read) {
  Grid& grid = state.grid;
  ArrayPhase& array = state.array;
  read_run_head(input, grid, read.head);
  if (grid.run_mode >= 2) {
    array.n_elem = read_value_list(input, array.elem_offset, MessageId::element_count,
                                   InputRecord::element_line, InputRecord::element_offset);
    array.n_heading = read_value_list(input, array.heading_deg, MessageId::heading_count,
                                      InputRecord::heading_line, InputRecord::heading);
  }
  Track& track = state.track;
  read.bath_count = read_bathymetry(input, track);
  if (read.bath_count < 2) refuse(MessageId::bathymetry_empty, {});
  if (read.bath_count <= mr) {
    track.bath_range(read.bath_count) = static_cast<Real>(2.0 * grid.range_max);
    track.bath_depth(read.bath_count) = track.bath_depth(read.bath_count - 1);
  }
}

}  // namespace pemarch
