// The ends of a run: normal stop after console messages, fatal I/O errors,
// and the trapped floating-point faults.
#include "io/run_end.h"

#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace pemarch {

namespace {

std::string& program_name_store() {
  static std::string name = "pemarch";
  return name;
}

// The lines of the floating-point faults, made when the name is set: the
// signal handler may only write them.
struct FaultLines {
  char invalid[96], overflow[96], divide[96];
};
FaultLines fault_lines;

void make_fault_lines() {
  const char* name = program_name_store().c_str();
  std::snprintf(fault_lines.invalid, sizeof fault_lines.invalid, "%.40s: error (65): floating invalid\n", name);
  std::snprintf(fault_lines.overflow, sizeof fault_lines.overflow, "%.40s: error (72): floating overflow\n", name);
  std::snprintf(fault_lines.divide, sizeof fault_lines.divide, "%.40s: error (73): floating divide by zero\n", name);
}

}  // namespace

void set_program_name(std::string_view name) {
  program_name_store() = std::string(name);
  make_fault_lines();
}

const std::string& program_name() { return program_name_store(); }

void internal_error(std::string_view what) {
  std::fprintf(stderr, "%s: internal error: %.*s\n", program_name().c_str(),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

void fail_io(IoError error, int unit, std::string_view file_name) {
  throw IoFailure{static_cast<int>(error), io_diagnostic(error, unit, file_name)};
}

std::string_view io_error_text(IoError error) {
  switch (error) {
    case IoError::end_of_file:
      return "end-of-file during read";
    case IoError::file_not_found:
      return "file not found";
    case IoError::no_such_record:
      return "attempt to access non-existent record";
    case IoError::write_failed:
      return "error during write";
    case IoError::read_failed:
      return "error during read";
    case IoError::syntax:
      return "list-directed I/O syntax error";
    case IoError::conversion:
      return "input conversion error";
    case IoError::record_overflow:
      return "output statement overflows record";
    case IoError::record_too_short:
      return "input statement requires too much data";
  }
  return "unknown I/O error";
}

std::string io_diagnostic(IoError error, int unit, std::string_view file_name) {
  std::string line = program_name() + ": severe (" + std::to_string(static_cast<int>(error)) + "): ";
  line += io_error_text(error);
  line += ", unit " + std::to_string(unit) + ", file ";
  line += file_name;
  return line;
}

namespace {

// Runs on the faulting thread; only async-signal-safe calls.  Every record
// written so far is already with the operating system, so nothing is lost.
void report_floating_point_fault(int, siginfo_t* info, void*) {
  const char* text = fault_lines.invalid;
  int status = 65;
  if (info != nullptr && info->si_code == FPE_FLTOVF) {
    text = fault_lines.overflow;
    status = 72;
  } else if (info != nullptr && (info->si_code == FPE_FLTDIV || info->si_code == FPE_INTDIV)) {
    text = fault_lines.divide;
    status = 73;
  }
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
  _exit(status);
}

// The stop signal that has come, or 0; set by the handler on any thread.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only store");

// The lines of a stop while a unit is waited on, made before the wait: the
// handler may only write them.
struct WaitLines {
  char sigterm[1024], sigint[1024];
  std::size_t sigterm_length, sigint_length;
};
WaitLines wait_lines;
std::atomic<bool> waiting{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads it");

// Noting the signal, then looking at the wait (and the waiter setting the
// wait, then looking at the signal) in this order, one of them sees the other.
void note_stop_signal(int signal) {
  stop_signal.store(signal);
  if (!waiting.load()) return;
  const bool interrupt = signal == SIGINT;
  ssize_t ignored = write(STDERR_FILENO, interrupt ? wait_lines.sigint : wait_lines.sigterm,
                          interrupt ? wait_lines.sigint_length : wait_lines.sigterm_length);
  (void)ignored;
  ::signal(signal, SIG_DFL);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // the raised signal ends the process here
}

// A range or heading as its single-precision record shows it, in the fewest digits.
std::string shortest(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(value));
  return std::string(text, end.ptr);
}

std::string stop_line(int signal, const std::string& where) {
  const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  return program_name() + ": stopped by " + name + " " + where +
         "; files end after their last whole record";
}

[[noreturn]] void stop_by_signal(int signal, const std::string& where) {
  throw SignalStop{signal, stop_line(signal, where)};
}

std::string waiting_place(int unit, std::string_view file_name) {
  return "while waiting for unit " + std::to_string(unit) + ", file " +
         std::string(file_name.substr(0, 512));
}

// Copies the line into the handler's store, cut to fit.
void keep_line(const std::string& line, char (&text)[1024], std::size_t& length) {
  length = std::min(line.size(), sizeof text);
  std::memcpy(text, line.data(), length);
}

}  // namespace

void catch_stop_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT}) {
    // A signal the caller has the run ignore (a background job's SIGINT) stays ignored.
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void stop_if_signalled_at_range(double range_now) {
  if (const int signal = stop_signal.load(std::memory_order_relaxed))
    stop_by_signal(signal, "at range " + shortest(range_now) + " m");
}

void stop_if_signalled_after_heading(double heading) {
  if (const int signal = stop_signal.load(std::memory_order_relaxed))
    stop_by_signal(signal, "after heading " + shortest(heading));
}

WaitingOnUnit::WaitingOnUnit(int unit, std::string_view file_name) {
  const std::string where = waiting_place(unit, file_name);
  keep_line(stop_line(SIGTERM, where) + "\n", wait_lines.sigterm, wait_lines.sigterm_length);
  keep_line(stop_line(SIGINT, where) + "\n", wait_lines.sigint, wait_lines.sigint_length);
  waiting.store(true);
  if (const int signal = stop_signal.load()) {
    waiting.store(false);
    stop_by_signal(signal, where);
  }
}

WaitingOnUnit::~WaitingOnUnit() { waiting.store(false); }

void end_by_signal(const SignalStop& stop) {
  const std::string line = stop.message + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  ::signal(stop.signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, stop.signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(stop.signal);
  _exit(128 + stop.signal);  // not reached: the signal ends the process
}

void flush_denormals() {
#if defined(__x86_64__) || defined(__i386__)
  // Flush-to-zero for results, denormals-are-zero for operands.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
#elif defined(__aarch64__)
  unsigned long fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= (1ul << 24);  // FZ
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
}

void enable_floating_point_traps() {
  if (fault_lines.invalid[0] == '\0') make_fault_lines();
  struct sigaction action {};
  action.sa_sigaction = report_floating_point_fault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  flush_denormals();
}

}  // namespace pemarch
