// The input check's own parts (src/check/check*.cpp): what the check learned
// about the input, the summary and the table of warnings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/precision.h"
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
  StepAmplification step{};     // of the rational step, at setup
  // --source-depths: the depths the run would march, and the refused ones
  // with their messages.
  std::vector<std::string> depths{};
  std::vector<double> depth_values{};
  std::vector<std::pair<std::string, std::string>> refused_depths{};
};

using Findings = std::vector<std::string>;

// "record 4 (depth line)"
std::string record_label(const ReadLog& log, InputRecord record);
// "record 12 (water speed, block 2)"
std::string statement_label(const ReadStatement& statement);

inline double grid_bottom(const Grid& grid) { return (grid.n_depth + 1.0) * grid.depth_step; }
inline double wavelength(const CheckedInput& in, double speed) { return speed / in.freq; }

// The summary lines of the check.
void summarise(const CheckedInput& in, Findings& out);

// Every kind of warning, one function over CheckedInput each.
// The findings about the march's scheme (scheme_warnings.cpp).
void find_scheme_warnings(const CheckedInput& in, Findings& out);

void find_warnings(const CheckedInput& in, Findings& out);

}  // namespace pemarch::check
