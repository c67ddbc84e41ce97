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
#include <ctime>
#include <string>
#include <vector>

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

// ---- the fault report: set up before the run, written by the handler ----

struct FaultReport {
  int fd = -1;
  std::string head;
  std::vector<FaultReportFile> files;
  const int* run_mode = nullptr;
  int threads = 1;  // of the array phase (run modes 2 and 3)
  timespec started{};
  // The messages' JSON, joined by commas, published by their length.
  static constexpr std::size_t capacity = 1 << 16;
  char messages[capacity];
  std::atomic<std::size_t> messages_length{0};
  std::atomic<long> refusals{0}, warnings{0}, notes{0};
};
FaultReport fault_report;

// Async-signal-safe writing of the report at the descriptor's start.
struct ReportWriter {
  int fd;
  off_t at = 0;
  void put(const char* text, std::size_t length) {
    while (length > 0) {
      const ssize_t n = pwrite(fd, text, length, at);
      if (n <= 0) return;
      text += n;
      length -= static_cast<std::size_t>(n);
      at += n;
    }
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void put(long value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long v =
        negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    if (negative) digits[n++] = '-';
    char text[24];
    for (int k = 0; k < n; ++k) text[k] = digits[n - 1 - k];
    put(text, static_cast<std::size_t>(n));
  }
};

void write_fault_report(const char* line, int status) {
  FaultReport& r = fault_report;
  if (r.fd < 0) return;
  ReportWriter w{r.fd};
  w.put(r.head.data(), r.head.size());
  w.put(", \"messages\": [");
  w.put(r.messages, r.messages_length.load(std::memory_order_acquire));
  w.put("], \"counts\": {\"refusal\": ");
  w.put(r.refusals.load());
  w.put(", \"warning\": ");
  w.put(r.warnings.load());
  w.put(", \"note\": ");
  w.put(r.notes.load());
  const int mode = r.run_mode != nullptr ? *r.run_mode : 0;
  w.put("}, \"run_mode\": ");
  if (mode != 0) {
    w.put(static_cast<long>(mode));
  } else {
    w.put("null");
  }
  w.put(", \"threads\": ");
  w.put(static_cast<long>(mode >= 2 ? r.threads : 1));
  w.put(", \"files\": [");
  bool first = true;
  for (const FaultReportFile& file : r.files) {
    if (file.records == nullptr || *file.records <= 0) continue;
    if (!first) w.put(", ");
    first = false;
    const std::string& entry = mode == 1 ? file.first_mode : file.other_mode;
    w.put(entry.data(), entry.size());
    w.put(*file.records);
    w.put("}");
  }
  w.put("], \"end\": \"floating_point_fault\", \"diagnostic\": \"");
  w.put(line, std::strlen(line) - 1);  // without its line end; the program's name needs no escape
  w.put("\", \"exit_status\": ");
  w.put(static_cast<long>(status));
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long ms =
      (now.tv_sec - r.started.tv_sec) * 1000 + (now.tv_nsec - r.started.tv_nsec) / 1000000;
  w.put(", \"seconds\": ");
  w.put(ms / 1000);
  w.put(".");
  const long frac = ms % 1000;
  if (frac < 100) w.put("0");
  if (frac < 10) w.put("0");
  w.put(frac);
  w.put("}\n");
  if (ftruncate(r.fd, w.at) != 0) return;
}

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
  write_fault_report(text, status);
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

void arm_fault_report(int fd, std::string head, std::vector<FaultReportFile> files,
                      const int* run_mode, int threads) {
  FaultReport& r = fault_report;
  r.head = std::move(head);
  r.files = std::move(files);
  r.run_mode = run_mode;
  r.threads = threads;
  clock_gettime(CLOCK_MONOTONIC, &r.started);
  r.fd = fd;
}

void add_fault_report_message(const std::string& json, MessageKind kind) {
  FaultReport& r = fault_report;
  switch (kind) {
    case MessageKind::refusal:
      ++r.refusals;
      break;
    case MessageKind::warning:
      ++r.warnings;
      break;
    case MessageKind::note:
      ++r.notes;
      break;
  }
  const std::size_t length = r.messages_length.load(std::memory_order_relaxed);
  const std::size_t comma = length > 0 ? 2 : 0;
  if (length + comma + json.size() > FaultReport::capacity)
    return;  // the report lists the first ones
  if (comma) std::memcpy(r.messages + length, ", ", 2);
  std::memcpy(r.messages + length + comma, json.data(), json.size());
  r.messages_length.store(length + comma + json.size(), std::memory_order_release);
}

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
