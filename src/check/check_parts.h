// The input check's own parts (src/check/check*.cpp): what the check learned
// about the input, the summary and the table of warnings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/precision.h"
#include "io/messages.h"
#include "io/read_log.h"
#include "run/run.h"

namespace pemarch::check {

// A number as a person writes it: up to `digits` significant digits.
std::string show(double value, int digits = 6);

// Runs of blanks as one, no blanks at the ends: a console record as a phrase.
std::string phrase(std::string_view record);

// What the check learned about the input besides the model state.
struct CheckedInput {
  const ModelState& state;
  const ReadLog& log;
  std::string input_name;
  const CommandLine& command;  // where the run would write, the precision asked for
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
  double fault_range = -1;      // range of the march's first update that faults, or -1
  PrecisionBound bound{};       // E of the grid (as auto found it, when it chose)
  StepAmplification step{};     // the rational steps' growth over the run
  std::optional<BackwardMarch> backward{};  // the array marched back toward the source
  bool for_run = false;  // the findings are the run's console warnings (run_warnings.cpp)
  // --source-depths: the depths the run would march, and the refused ones
  // with their messages.
  std::vector<std::string> depths{};
  std::vector<double> depth_values{};
  std::vector<std::pair<std::string, std::string>> refused_depths{};
};

// One finding of the check: its message, where in the input it points, its
// text, line by line (messages.h, finding_lines), and the source depth it
// concerns in a run of several (none otherwise).
struct Finding {
  MessageId id;
  MessagePlace place;
  std::vector<std::string> lines;
  MessageDepth depth{};
};
using Findings = std::vector<Finding>;

// The finding of `id` with its values.
Finding finding(MessageId id, MessagePlace place, std::initializer_list<MessageValue> values);

// "record 4 (depth line)"
std::string record_label(const ReadLog& log, InputRecord record);
// "record 12 (water speed, block 2)"
std::string statement_label(const ReadStatement& statement);
// Where a record (its first statement) or a statement stands in the input,
// with the item and the value a message names.
MessagePlace place_of(const ReadLog& log, InputRecord record, int item = 0, std::string value = {});
using pemarch::place_of;

inline double grid_bottom(const Grid& grid) { return (grid.n_depth + 1.0) * grid.depth_step; }
inline double wavelength(const CheckedInput& in, double speed) { return speed / in.freq; }

// Where statement `s` of the read log stands in its profile, given the
// statement before it: the profile's first point (a new record or block), or
// the record that ends it (a negative depth after the first point).
struct ProfilePlace {
  bool first_point;
  bool ends;
};
inline ProfilePlace profile_place(const ReadStatement* previous, const ReadStatement& s) {
  const bool first_point =
      previous == nullptr || previous->record != s.record || previous->block != s.block;
  return {first_point, !first_point && s.values.size() >= 2 && s.values[0] < 0};
}

// The summary lines of the check.
void summarise(const CheckedInput& in, std::vector<std::string>& out);

// Every kind of warning, one function over CheckedInput each.
// The findings about the march's scheme (scheme_warnings.cpp).
void find_scheme_warnings(const CheckedInput& in, Findings& out);

void find_warnings(const CheckedInput& in, Findings& out);

// The warnings the run prints too (use both): about setup's input, about
// the values of environment block `block` (from 1), about the rational steps
// (in.step) and the march back (in.backward).
void find_run_warnings(const CheckedInput& in, Findings& out);
void find_block_warnings(const CheckedInput& in, int block, Findings& out);
void find_step_warnings(const CheckedInput& in, Findings& out);

// The slips (check_slips.cpp): a seafloor below the grid, lists that go
// backwards, values no medium has of environment block `block` (0: every
// block; `run_only`: those the run prints too), the array's offsets and
// headings.
void warn_seafloor_below_grid(const CheckedInput& in, Findings& out);
void warn_backwards(const CheckedInput& in, Findings& out);
void warn_medium_values(const CheckedInput& in, int block, bool run_only, Findings& out);
void warn_medium(const CheckedInput& in, Findings& out);
void warn_array(const CheckedInput& in, Findings& out);

// The errors (check_errors.cpp): a read that stopped setup (from the
// reader's log), record 2 without three numbers (read again as a text), the
// floating-point faults flagged with the values that cause them, and what a
// limit message means for this input (appended to its line).
Finding read_error(const ReadLog& log);
std::optional<Finding> source_line_error(const ReadLog& log);
Finding fault_error(int flags, const CheckedInput& in);
std::string limit_hint(const CheckedInput& in);
bool is_limit_message(MessageId id);

// The results files of run mode 3 (archive_findings.cpp): no archive to
// fill, and what the run would say of the archive and its fallback file.
void warn_no_archive(const CheckedInput& in, Findings& out);
void warn_archive_files(const CheckedInput& in, Findings& out);

// The archive cells of run mode 3 (archive_cells.cpp): what the run would
// say of each heading's record for each source depth, from record 1 of an
// archive it would write into.
void warn_archive_cells(const CheckedInput& in, Findings& out);

// The run's console records as the lines of a finding: blanks as in a
// phrase, without the "Warning: " that the check's own tag stands for.
std::vector<std::string> run_lines(const std::vector<TextRecord>& records);

// Values of setup's own that are not in the state, read again from the log
// and record 2 into `in`.
void recover_setup_values(CheckedInput& in);

}  // namespace pemarch::check
