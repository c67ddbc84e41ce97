// The three ways a run ends early, each with one function, and the
// floating-point environment of the run.
//
//  - refuse (io/messages.h): the console records of a refusal, then the stop,
//    with exit status 3 (2 for a refused variable); used for the limit
//    messages, refused input, non-convergence and a bad archive header.
//  - fail_io: a fatal I/O error; one diagnostic line on the standard error
//    stream and the error number as exit status.
//  - a floating-point fault (invalid operation, division by zero, overflow):
//    trapped, reported on the standard error stream by the signal handler.
//
// and one way from outside: SIGTERM or SIGINT.  Their handler only notes the
// signal; the run checks for it between records (stop_if_signalled), unwinds
// to main as a SignalStop, closes its files and ends by the same signal, so
// that every file ends after its last whole record and the caller still sees
// the signal; a run that waits on a unit (WaitingOnUnit) is ended from the
// handler itself.  SIGPIPE is ignored: a console write to a closed pipe fails
// quietly and the results still reach their files.
//
// The first two unwind to main as exceptions, which writes the records or the
// diagnostic, closes the units and returns the exit status; nothing else ends
// the process.  Every record is on disk as soon as it is written (one system
// call per record), so a fault loses nothing that was written before it.
#pragma once

#include <fenv.h>

#include <string>
#include <string_view>
#include <vector>

#include "io/message_ids.h"

namespace pemarch {

// Fatal I/O errors and their numbers.
enum class IoError : int {
  end_of_file = 24,
  file_not_found = 29,
  no_such_record = 36,
  write_failed = 38,
  read_failed = 39,
  syntax = 59,
  conversion = 64,
  record_overflow = 66,   // a write longer than a fixed-length record holds
  record_too_short = 67,  // a read of more bytes than a fixed-length record holds
};

// The stop after a refusal (io/messages.h): the message, and the text of each
// of its console records without its line end.
struct RunStop {
  MessageId id;
  std::vector<std::string> console_records;
  MessagePlace place;  // where in the input it points, for the run report
  MessageDepth depth;  // the source depth it concerns, in a run of several
};

// A fatal I/O error: the diagnostic line (without line end) and the exit status.
struct IoFailure {
  int number;
  std::string diagnostic;
};

// A run stopped by SIGTERM or SIGINT at a record boundary: the signal and the
// line for the standard error stream (without line end).
struct SignalStop {
  int signal;
  std::string message;
};

[[noreturn]] void fail_io(IoError error, int unit, std::string_view file_name);

// The program's name, which every diagnostic begins with ("pemarch",
// "pemarch-double"); set once, at the start.
void set_program_name(std::string_view name);
const std::string& program_name();

// A fault of the program itself, which no input can cause: one line on the
// standard error stream, then abort.
[[noreturn]] void internal_error(std::string_view what);

// "end-of-file during read", ... : the message text of an error, without placeholders.
std::string_view io_error_text(IoError error);
// The full diagnostic line, e.g. "pemarch: severe (24): end-of-file during read, unit 1, file
// fort.1".
std::string io_diagnostic(IoError error, int unit, std::string_view file_name);

// Traps invalid operations, divisions by zero and overflows for the rest of the
// process, with a diagnostic "pemarch: error (65): floating invalid" (72 floating
// overflow, 73 floating divide by zero) and that number as exit status; underflow
// is flushed to zero (denormal results and operands are zero).
void enable_floating_point_traps();

// The run report for a run that a floating-point fault ends, which the
// trap's handler writes (run_report.h writes it for every other end).  Set
// up before the run starts: the report's head as JSON text (every member up
// to the messages), its file (a descriptor open for writing) and the files
// the run may write, each as the JSON of its entry up to "records": and the
// count the run keeps of its records, and the threads of the array phase.
// What changes as the run goes is read where the run keeps it: the messages
// (given here as they are printed, by note_message), the records of each
// file, the run mode.
struct FaultReportFile {
  std::string first_mode;  // the entry's JSON up to "records": in run mode 1
  std::string other_mode;  // ... in the other run modes
  const long* records;     // the records the run has written so far
};
void arm_fault_report(int fd, std::string head, std::vector<FaultReportFile> files,
                      const int* run_mode, int threads);
// Keeps the JSON of one more message, and its kind, for the fault report.
void add_fault_report_message(const std::string& json, MessageKind kind);

// Flushes denormals to zero on the calling thread without trapping.
void flush_denormals();

// Floating-point faults raise flags instead of traps while this lives, on the
// calling thread; the traps and flags of before are back when it ends.  For
// arithmetic that may meet odd values without being the run's own (a check,
// a batch that the one-heading path repeats when it faulted).
class HeldTraps {
 public:
  HeldTraps() { feholdexcept(&saved_); }
  ~HeldTraps() { fesetenv(&saved_); }
  HeldTraps(const HeldTraps&) = delete;
  HeldTraps& operator=(const HeldTraps&) = delete;

 private:
  fenv_t saved_;
};

// Ignores SIGPIPE, and lets SIGTERM and SIGINT be noted for
// stop_if_signalled instead of ending the process at once.
void catch_stop_signals();

// Throws a SignalStop when SIGTERM or SIGINT has come.  Called between
// records: before the records of every main-march step (at range_now) and
// after every heading of the array phase, on the main thread.
void stop_if_signalled_at_range(double range_now);
void stop_if_signalled_after_heading(double heading);

// Writes the stop's line on the standard error stream, restores the
// signal's default action and raises it again: the process ends by it.
[[noreturn]] void end_by_signal(const SignalStop& stop);

// While this lives, the calling thread may wait on a unit for as long as
// whatever is at the other end takes: opening a FIFO, reading a pipe or a
// terminal.  SIGTERM or SIGINT then end the run at once, from their handler,
// with the stop's line ("... while waiting for unit 1, file F; ...") and the
// signal raised again: opening and reading write nothing, so every file
// still ends after its last whole record.  A signal that came before throws
// the SignalStop here.
class WaitingOnUnit {
 public:
  WaitingOnUnit(int unit, std::string_view file_name);
  ~WaitingOnUnit();
  WaitingOnUnit(const WaitingOnUnit&) = delete;
  WaitingOnUnit& operator=(const WaitingOnUnit&) = delete;
};

}  // namespace pemarch
