// The command line of pemarch: the options, the usage text, and how they set
// up the run (unit 1, the output directory, the threads).  Without arguments
// the program runs exactly as it always has: unit 1 from FORT1 or fort.1,
// units 2 and 3 in the working directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/precision.h"
#include "cli/progress.h"

namespace pemarch {

// What main is asked to do.
struct CommandLine {
  bool check = false;   // --check: read and check the input, write nothing
  bool strict = false;  // --strict: a warning-level console message makes exit status 3
  ProgressMode progress = ProgressMode::automatic;
  std::string input;           // INPUT, read as unit 1; empty: FORT1 or fort.1
  std::string output_dir;      // -C DIR: where units 2, 3 and the archive files are; empty: here
  std::optional<int> threads;  // --threads N: the threads of the array phase
  std::optional<Precision> precision;  // --precision float|double|auto
  std::optional<int> exit_status;      // set when the command line itself ends the program
};

// The exit statuses of the whole program besides 0, the fatal I/O errors
// (24..67) and the floating-point faults (65, 72, 73).
inline constexpr int exit_check_warnings = 1;  // --check found warnings only
inline constexpr int exit_usage = 2;           // a command line that cannot be used
inline constexpr int exit_refused = 3;         // --check: the run would be refused; --strict

// Reads the arguments.  --help and --version print on standard output and
// set exit status 0; an argument that cannot be used is refused with one line
// on standard error and exit status 2.  Nothing is written to any file.
// `program` names the program in the usage text and the version line.
CommandLine read_command_line(int argc, char** argv, std::string_view program,
                              std::string_view version_line);

// Puts the command line into effect for the run: FORT1 for INPUT (absolute
// when the working directory changes), PEMARCH_THREADS for --threads, and
// for -C DIR the directory (made when missing) as working directory; a check
// keeps the working directory and makes none.  Returns 0, or exit status 2 after a line on standard
// error when the directory cannot be made or entered.
int apply_command_line(const CommandLine& command);

}  // namespace pemarch
