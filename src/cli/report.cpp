// The run report: its file, its members, and the version a fault writes.
#include "cli/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/precision.h"
#include "io/messages.h"
#include "io/report_json.h"
#include "io/run_end.h"

namespace pemarch {

namespace {

// Shared by the three functions that open, arm and write the report. A value of -1 means no report
// is open: arm_report and write_report then return at once, so run_engine can call them whether or
// not a report was asked for.
int report_fd = -1;

// Six significant digits, so 0.0251234567 becomes 0.0251235. JSON has no infinity or NaN, so the
// value passed in must be finite.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Every member before the messages, from the command line.
std::string report_head(const CommandLine& command) {
  std::string version = command.version_line;
  // Keeps the second blank-separated word: "a b c" is cut to "b c", then to "b". A line with no
  // blank is kept whole.
  if (const std::size_t blank = version.find(' '); blank != std::string::npos) {
    version = version.substr(blank + 1);
    version = version.substr(0, version.find(' '));
  }
  std::string arguments = "[";
  // The text starts as "[", so a length above 1 means an argument is already there and a comma is
  // due.
  for (const std::string& argument : command.arguments)
    arguments += (arguments.size() > 1 ? ", " : "") + json_string(argument);
  arguments += "]";
  // The object is left open, with no closing brace: write_report continues it with ",
  // \"messages\"". A negative auto_bound means auto did not choose double, and the bound is
  // written as null.
  return "{\"format\": \"pemarch run report\", \"schema\": 1, \"program\": " +
         json_string(command.program) + ", \"version\": " + json_string(version) +
         ", \"version_line\": " + json_string(command.version_line) +
         ", \"arguments\": " + arguments +
         ", \"mode\": " + (command.check ? "\"check\"" : "\"run\"") +
         ", \"strict\": " + (command.strict ? "true" : "false") +
         ", \"input\": " + json_string(command.files.input.name) +
         ", \"output_dir\": " + json_string(command.output_dir) +
         ", \"precision\": {\"asked\": " + json_string(precision_word(command.precision)) +
         ", \"engine\": " + json_string(precision_word(command.engine)) + ", \"bound\": " +
         (command.auto_bound >= 0 ? number(command.auto_bound) : std::string("null")) +
         "}, \"portable\": " + (command.portable ? "true" : "false");
}

// The files a run may write: unit, role, name and where it is written.
struct ReportFile {
  int unit;
  const char* first_mode;  // its role in run mode 1
  const char* other_mode;  // in the other run modes
  const UnitFile* file;
  // A pointer, not a count, so that the number is read when the report is written; the units must
  // outlive whatever holds it.
  const long* records;
};

std::vector<ReportFile> report_files(const Units& units) {
  return {{2, "transmission loss", "transmission loss", &units.tl_file.file(),
           units.tl_file.records_counter()},
          {3, "field records", "array pressures", &units.field_file.file(),
           units.field_file.records_counter()},
          {10, "archive", "archive", &units.archive, &units.archive_records},
          {10, "fallback archive", "fallback archive", &units.fallback, &units.fallback_records}};
}

// Stops right after "records": so that the caller can add the count and the closing brace;
// arm_report needs the text before the count is final.
std::string file_entry(const ReportFile& f, const char* role) {
  return "{\"unit\": " + std::to_string(f.unit) + ", \"role\": " + json_string(role) +
         ", \"name\": " + json_string(f.file->name) + ", \"path\": " + json_string(f.file->path) +
         ", \"records\": ";
}

}  // namespace

int open_report(const CommandLine& command) {
  if (command.report_file.empty()) return 0;
  // O_TRUNC discards an earlier report right away, and O_CLOEXEC keeps the descriptor out of any
  // program the process executes.
  report_fd = ::open(command.report_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (report_fd >= 0) return 0;
  std::fprintf(stderr, "%s: cannot write the report '%s': %s\n", command.program.c_str(),
               command.report_file.c_str(), std::strerror(errno));
  return exit_usage;
}

// Runs before the input is read, when the run mode is still unknown. It therefore builds each
// entry with both roles and hands over the address of run_mode, so state and units must stay alive
// while the report is armed.
void arm_report(const CommandLine& command, const Units& units, const ModelState& state) {
  if (report_fd < 0) return;
  std::vector<FaultReportFile> files;
  for (const ReportFile& f : report_files(units))
    files.push_back({file_entry(f, f.first_mode), file_entry(f, f.other_mode), f.records});
  arm_fault_report(report_fd, report_head(command), std::move(files), &state.grid.run_mode,
                   command.threads);
}

void write_report(const CommandLine& command, const Units& units, const ModelState* state,
                  const RunEnd& end) {
  if (report_fd < 0) return;
  // Without a state the mode is 0, which is reported as null.
  const int run_mode = state != nullptr ? state->grid.run_mode : 0;
  std::string text = report_head(command) + ", \"messages\": [";
  bool first = true;
  for (const SaidMessage& m : units.messages.said) {
    text += (first ? "" : ", ") + message_json(m);
    first = false;
  }
  text += "], \"counts\": {\"refusal\": " + std::to_string(units.messages.refusals) +
          ", \"warning\": " + std::to_string(units.messages.warnings) +
          ", \"note\": " + std::to_string(units.messages.notes) + "}";
  text += ", \"run_mode\": " + (run_mode != 0 ? std::to_string(run_mode) : std::string("null"));
  // Below run mode 2 one thread is reported whatever was set: 8 threads in mode 1 give 1, in mode
  // 2 they give 8.
  text += ", \"threads\": " + std::to_string(run_mode >= 2 ? command.threads : 1);
  text += ", \"files\": [";
  first = true;
  for (const ReportFile& f : report_files(units)) {
    if (*f.records <= 0) continue;
    text += (first ? "" : ", ") + file_entry(f, run_mode == 1 ? f.first_mode : f.other_mode) +
            std::to_string(*f.records) + "}";
    first = false;
  }
  // The files of each source depth of a run of several.
  for (const Units::WrittenFile& w : units.depth_files) {
    // Points into w, so it is valid only within this pass of the loop.
    const ReportFile f{w.unit, w.unit == 2 ? "transmission loss" : "field records",
                       w.unit == 2 ? "transmission loss" : "array pressures", &w.file, &w.records};
    text += (first ? "" : ", ") + file_entry(f, run_mode == 1 ? f.first_mode : f.other_mode) +
            std::to_string(w.records) + "}";
    first = false;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - command.started).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  text += "], \"end\": " + json_string(end.end) + ", \"diagnostic\": " +
          (end.diagnostic.empty() ? std::string("null") : json_string(end.diagnostic)) +
          ", \"exit_status\": " + std::to_string(end.exit_status) + ", \"seconds\": " + time +
          "}\n";
  // The fault's version is no longer wanted.
  arm_fault_report(-1, {}, {}, nullptr, 1);
  std::size_t done = 0;
  // A write may be partial: if 600 of 1000 bytes go out, the next call sends the other 400 at
  // offset 600.
  while (done < text.size()) {
    const ssize_t n = ::pwrite(report_fd, text.data() + done, text.size() - done, off_t(done));
    if (n <= 0) break;
    done += std::size_t(n);
  }
  // Cuts off anything in the file beyond the new text, and only once the whole text is written.
  const bool whole = done == text.size() && ::ftruncate(report_fd, off_t(done)) == 0;
  // The close comes first in the condition so that it happens even after an incomplete write.
  if (::close(report_fd) != 0 || !whole)
    std::fprintf(stderr, "%s: cannot write the report '%s': %s\n", command.program.c_str(),
                 command.report_file.c_str(), std::strerror(errno));
  // A later write_report then does nothing, instead of using a closed descriptor number that may
  // have been given out again.
  report_fd = -1;
}

}  // namespace pemarch
