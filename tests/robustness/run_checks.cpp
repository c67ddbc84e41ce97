// What any run of the program may end with and leave behind.
#include "robustness/run_checks.h"

#include <signal.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "support/program.h"

namespace pemarch::testing {

namespace {

// Looked up by diagnostic_text(). The keys are the statuses of allowed_exit_statuses() without 0
// and 3, so a status added to one list needs an entry in the other; without a text here,
// run_end_problems() would compare the diagnostic line with an empty one.
const std::map<int, std::string>& diagnostic_texts() {
  static const std::map<int, std::string> texts = {
      {24, "end-of-file during read"},
      {29, "file not found"},
      {36, "attempt to access non-existent record"},
      {38, "error during write"},
      {39, "error during read"},
      {59, "list-directed I/O syntax error"},
      {64, "input conversion error"},
      {65, "floating invalid"},
      {72, "floating overflow"},
      {73, "floating divide by zero"},
  };
  return texts;
}

bool contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

// Whole CR LF records: every line feed has its carriage return, and the text
// ends with one.
bool whole_text_records(const std::string& text) {
  if (text.empty()) return true;
  // The size test comes first because size() - 2 would wrap around for a one-byte text and
  // compare() would throw.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  // A bare line feed inside the text fails even when the end is right: "a\nb\r\n" stops at i = 1,
  // where the byte before is 'a'.
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
    if (i == 0 || text[i - 1] != '\r') return false;
  return true;
}

// Looks for these two spellings, case included, and parses no numbers.
bool finite_text(const std::string& text) {
  return !contains(text, "NaN") && !contains(text, "Infinity");
}

// Every 4-byte word of `data` as a single-precision real is finite.
bool finite_reals(const std::string& data) {
  // One to three bytes left over at the end are not looked at, so callers that need whole words
  // test the size themselves.
  for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
    float value;
    std::memcpy(&value, data.data() + at, 4);
    if (!std::isfinite(value)) return false;
  }
  return true;
}

}  // namespace

const std::vector<int>& allowed_exit_statuses() {
  static const std::vector<int> statuses = {0, 3, 24, 29, 36, 38, 39, 59, 64, 65, 72, 73};
  return statuses;
}

// Empty for a status without a diagnostic line, 0 and 3 among them.
std::string diagnostic_text(int status) {
  auto found = diagnostic_texts().find(status);
  return found == diagnostic_texts().end() ? std::string() : found->second;
}

std::vector<std::string> run_end_problems(const ChildRun& run) {
  std::vector<std::string> problems;
  if (run.timed_out) {
    problems.push_back("timed out");
  } else if (run.signal != 0) {
    problems.push_back("ended by signal " + std::to_string(run.signal) + " (" +
                       strsignal(run.signal) + ")");
  }
  // Searched however the run ended, since a sanitizer report can come with a signal or a timeout
  // as well as with an exit status.
  for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer",
                             "ERROR: UndefinedBehaviorSanitizer", "internal error: "}) {
    if (contains(run.err, report)) problems.push_back(std::string("report: ") + report);
  }
  // The exit status is judged only when no signal ended the run.
  if (run.signal == 0) {
    const int status = run.exit_status;
    bool allowed = false;
    for (int s : allowed_exit_statuses()) allowed = allowed || s == status;
    if (!allowed) problems.push_back("exit status " + std::to_string(status) + " not allowed");
    if ((status == 0 || status == 3) && !run.err.empty())
      problems.push_back("standard error not empty");
    // A refusal says why on the console.
    if (status == 3 && run.out.empty()) problems.push_back("a refusal without a console record");
    if (allowed && status != 0 && status != 3) {
      const std::string text = diagnostic_text(status);
      const std::string tag = diagnostic_tag();
      bool ok;
      // From 65 up the line names no unit or file, so the whole stream is compared: status 72 must
      // give the tag, then "error (72): floating overflow" and a line feed.
      if (status >= 65) {
        ok = run.err == tag + "error (" + std::to_string(status) + "): " + text + "\n";
      } else {
        // "pemarch: severe (NN): <text>, unit U, file F" and nothing more.
        const std::string head =
            tag + "severe (" + std::to_string(status) + "): " + text + ", unit ";
        // back() is reached only once the non-empty head has matched, so the stream is not empty
        // there. The first line feed being the last byte makes it a single line.
        ok = run.err.compare(0, head.size(), head) == 0 && run.err.back() == '\n' &&
             run.err.find('\n') == run.err.size() - 1;
        if (ok) {
          const std::string rest = run.err.substr(head.size());
          const std::size_t comma = rest.find(", file ");
          const std::string unit = rest.substr(0, comma);
          // ", file " is 7 characters and the line feed one more, so the file name must have at
          // least one character: "2, file fort.2\n" has comma = 1 and 15 > 9. The npos test comes
          // first, as comma + 8 would wrap.
          ok = comma != std::string::npos &&
               (unit == "1" || unit == "2" || unit == "3" || unit == "10") &&
               rest.size() > comma + 8;
        }
      }
      if (!ok)
        problems.push_back("diagnostic line not of the form of status " + std::to_string(status));
    }
  }
  if (!whole_text_records(run.out)) problems.push_back("console output not whole CR LF records");
  return problems;
}

std::optional<std::vector<std::string>> unformatted_records(const std::string& bytes) {
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The two length marks alone take 8 bytes; this test also keeps the subtraction of 8 below
    // from wrapping. An empty file skips the loop and gives an empty list, not nullopt.
    if (bytes.size() - at < 8) return std::nullopt;
    std::int32_t length, trailer;
    std::memcpy(&length, bytes.data() + at, 4);
    if (length < 0 || static_cast<std::size_t>(length) > bytes.size() - at - 8) return std::nullopt;
    std::memcpy(&trailer, bytes.data() + at + 4 + length, 4);
    if (trailer != length) return std::nullopt;
    records.push_back(bytes.substr(at + 4, static_cast<std::size_t>(length)));
    at += 8 + static_cast<std::size_t>(length);
  }
  return records;
}

std::vector<std::string> output_file_problems(const std::filesystem::path& dir,
                                              const std::string& archive_head) {
  std::vector<std::string> problems;
  // A file that is absent or not regular, such as a FIFO, is skipped and is no problem in itself.
  auto exists = [&dir](const char* name) { return std::filesystem::is_regular_file(dir / name); };

  if (exists("fort.2")) {
    // Two reals of 15 characters and the line end per record.
    const std::string text = read_file(dir / "fort.2");
    bool whole = text.size() % 32 == 0;
    for (std::size_t at = 0; whole && at < text.size(); at += 32)
      whole = text.compare(at + 30, 2, "\r\n") == 0;
    if (!whole) problems.push_back("fort.2 not whole 32-byte records");
    if (!finite_text(text)) problems.push_back("fort.2 holds a value that is not finite");
  }

  if (exists("fort.3")) {
    const std::string bytes = read_file(dir / "fort.3");
    // A leading 4 is the low byte of the header record's length mark, which tells records from
    // text. An empty file takes the text branch and passes.
    if (!bytes.empty() && bytes[0] == '\x04') {
      // Run mode 1: the header record (one integer), then field records.
      auto records = unformatted_records(bytes);
      if (!records) {
        problems.push_back("fort.3 not whole unformatted records");
      } else {
        for (std::size_t k = 1; k < records->size(); ++k) {
          if ((*records)[k].size() % 8 != 0 || !finite_reals((*records)[k])) {
            problems.push_back("fort.3 field record " + std::to_string(k) + " malformed");
            break;
          }
        }
      }
    } else {
      if (!whole_text_records(bytes)) problems.push_back("fort.3 not whole CR LF records");
      if (!finite_text(bytes)) problems.push_back("fort.3 holds a value that is not finite");
    }
  }

  if (exists("ARYRESPs.res")) {
    auto records = unformatted_records(read_file(dir / "ARYRESPs.res"));
    if (!records) {
      problems.push_back("ARYRESPs.res not whole unformatted records");
    } else {
      for (const auto& record : *records) {
        // An 80-byte head, then pairs of 4-byte reals: 104 bytes pass, 84 do not. The first test
        // keeps the subtraction from wrapping.
        if (record.size() < 80 || (record.size() - 80) % 8 != 0 || !finite_reals(record)) {
          problems.push_back("ARYRESPs.res holds a malformed record");
          break;
        }
      }
    }
  }

  if (!archive_head.empty()) {
    const std::string bytes = read_file(dir / "ARYRESPd.res");
    // A file shorter than the head also compares unequal and is reported.
    if (bytes.compare(0, archive_head.size(), archive_head) != 0)
      problems.push_back("ARYRESPd.res lost its grid definition");
    if (!finite_reals(bytes)) problems.push_back("ARYRESPd.res holds a value that is not finite");
  }
  return problems;
}

}  // namespace pemarch::testing
