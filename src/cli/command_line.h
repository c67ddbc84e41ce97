// The command line of pemarch, read once by main: the options, the
// environment variables that stand for them and the files of the run,
// resolved into one CommandLine value that main hands to the engine it runs.
// Without arguments the program runs exactly as it always has: unit 1 from
// FORT1 or fort.1, units 2 and 3 in the working directory.
//
// The types live in pemarch_common, the namespace both engines share (the
// double-precision engine is the same code compiled with `pemarch` renamed).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/run_files.h"

namespace pemarch_common {

// The precision of the march, as asked for.
enum class Precision {
  float_march,   // float: the model state, the operators and the march
  double_march,  // double
  automatic,     // float where the grid allows it, else double
};

enum class ProgressMode { automatic, on, off };

// A PEMARCH_* variable whose value its setting does not allow.  The run
// refuses it, with one console record, when it comes to the setting.
struct RefusedVariable {
  std::string name;     // "PEMARCH_THREADS"
  std::string allowed;  // "a whole number of at least 1"
  std::string value;    // as found
};

// What main is asked to do, everything resolved.
struct CommandLine {
  std::string program;       // "pemarch", "pemarch-double": the name every message begins with
  std::string version_line;  // "pemarch 0.3.0 (git 1a2b3c4)"
  bool check = false;        // --check: read and check the input, write nothing
  bool strict = false;       // --strict: a warning makes exit status 4
  ProgressMode progress = ProgressMode::automatic;
  std::string output_dir;  // -C DIR: made before the run; empty: the working directory
  RunFiles files;          // units 1, 2, 3 and the archive files
  // --report FILE or PEMARCH_REPORT (the option wins): the run report, a JSON
  // document written at the end of every run (cli/report.h); empty: none.
  std::string report_file;
  std::vector<std::string> arguments;  // argv[1..], as given, for the report
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::string usage_error;  // the line a refused command line printed, for the report

  // The settings, from the options or their variables (the option wins; the
  // two must agree where both are given).
  Precision precision = Precision::automatic;
  bool precision_option = false;  // --precision was given (else the variable, or auto)
  bool portable = false;    // PEMARCH_PORTABLE=1: the arithmetic without fused multiply-adds
  int threads = 0;          // threads of the array phase; 0: the CPUs the process may use
  // The march's scheme: the rational step rotated by this angle (degrees,
  // 0 to 90; 0: not rotated), and the seafloor at its true depth inside its
  // cell instead of halfway between two grid points.
  double rotation_deg = 0;
  bool exact_seafloor = false;
  // --source-depths Z1,Z2,...: the source depths of a sweep in one run, as
  // written (each read as the input would read it), in the order given;
  // empty: the input's own source depth.
  std::vector<std::string> source_depths;
  // Variables of values their settings do not allow: the run refuses
  // PEMARCH_PRECISION, then PEMARCH_PORTABLE, before it reads the input, and
  // PEMARCH_THREADS after setup in run modes 2 and 3, where the threads are used.
  std::optional<RefusedVariable> refused_precision, refused_portable, refused_threads;
  // PEMARCH_ROTATION, refused with them before the input is read.
  std::optional<RefusedVariable> refused_rotation;

  // The engine main chose, and the bound E when auto chose double (else -1).
  Precision engine = Precision::float_march;
  double auto_bound = -1;

  std::optional<int> exit_status;  // set when the command line itself ends the program
};

}  // namespace pemarch_common

namespace pemarch {

using pemarch_common::CommandLine;
using pemarch_common::Precision;
using pemarch_common::ProgressMode;
using pemarch_common::RefusedVariable;

// The exit statuses of the whole program besides 0, the fatal I/O errors
// (24, 29, 36, 38, 39, 59, 64, 66, 67) and the floating-point faults (65, 72,
// 73); the exit table of the documentation is written from the message kinds
// (io/messages.h).
inline constexpr int exit_check_warnings = 1;  // --check found warnings only
inline constexpr int exit_usage = 2;           // a command line or a variable that cannot be used
inline constexpr int exit_refused = 3;         // a refusal: the run stopped or skipped work
inline constexpr int exit_strict_warning = 4;  // --strict: the run printed a warning

// "float", "double", "auto".
std::optional<Precision> precision_named(std::string_view word);
const char* precision_word(Precision precision);

// Reads the arguments and the variables FORT1..FORT3, PEMARCH_THREADS,
// PEMARCH_PORTABLE, PEMARCH_PRECISION and PEMARCH_ROTATION.  --help and --version print on
// standard output and set exit status 0; an argument that cannot be used is
// refused with one line on standard error and exit status 2.  Nothing is
// written to any file.  `program` names the program in every message.
CommandLine read_command_line(int argc, char** argv, std::string_view program,
                              std::string_view version_line);

// An angle in degrees from 0 to 90, with blanks allowed around it: the rule
// of --rotation and PEMARCH_ROTATION.
std::optional<double> parse_rotation(std::string_view text);
// The source depths of --source-depths: a comma-separated list of numbers
// (as a free-format real is written, without blanks), no two the same text.
// Nothing for anything else.
std::optional<std::vector<std::string>> parse_source_depths(std::string_view text);

// The subdirectory of the output directory that holds the files of units 2
// and 3 of source depth `depth` (its text as given) in a run of several:
// "z" and the text, "z25.5".
std::string source_depth_directory(const std::string& depth);

// A whole number of at least 1 that fits an int, with blanks allowed around
// it: the rule of --threads and PEMARCH_THREADS.
std::optional<int> parse_thread_count(std::string_view text);

// The threads of the array phase when none are asked for: the CPUs this
// process may run on (its affinity, within a Slurm allocation's CPUs per task).
int default_thread_count();

// Makes the output directory when it is missing (not for a check, which
// writes nowhere).  Returns 0, or exit status 2 after one line on standard
// error when it cannot be made.
int make_output_dir(const CommandLine& command);

}  // namespace pemarch
