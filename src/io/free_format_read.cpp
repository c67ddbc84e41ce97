// Free-format (list-directed) reading of the input: the statement reader with its
// separators, null values, repeat counts and slashes, and the log of what was
// being read that the input check reports.  The syntax and conversion of one
// value are in free_format_values.cpp.
#include <algorithm>
#include <charconv>
#include <string>

#include "io/free_format.h"
#include "io/free_format_values.h"
#include "io/read_log.h"

namespace pemarch {

namespace {

using list_values::convert_integer;
using list_values::convert_real;
using list_values::integer_syntax;
using list_values::is_blank;
using list_values::Outcome;
using list_values::real_syntax;

// Where a statement's records come from: unit 1, or one text value.
class RecordSource {
 public:
  explicit RecordSource(InputUnit& unit) : unit_(&unit) {}
  explicit RecordSource(std::string_view text) : text_(text) {}

  bool next(std::string_view& record) {
    if (unit_ != nullptr) return unit_->next_record(record);
    if (text_used_) return false;
    text_used_ = true;
    record = text_;
    return true;
  }

  // Line number of the record last returned.
  long line() const { return unit_ != nullptr ? unit_->line_number() : 1; }

 private:
  InputUnit* unit_ = nullptr;
  std::string_view text_;
  bool text_used_ = false;
};

// Splits the statement's input into values, null values and the slash.
class ValueScanner {
 public:
  enum class Kind { value, null, slash, end };

  explicit ValueScanner(RecordSource& source) : source_(source) {}

  // The first record of the statement; false at end of file.
  bool start() {
    if (!source_.next(record_)) return false;
    position_ = 0;
    return true;
  }

  // The next value of the statement, or null, slash or end.
  Kind next(std::string_view& token) {
    for (;;) {
      while (position_ < record_.size() && is_blank(record_[position_])) ++position_;
      if (position_ >= record_.size()) {
        // A record end counts as a blank: continue on the next record.
        if (!source_.next(record_)) return Kind::end;
        position_ = 0;
        continue;
      }
      char c = record_[position_];
      if (c == '/') return Kind::slash;
      if (c == ',') {
        ++position_;
        if (after_value_) {  // the comma that ends the previous value
          after_value_ = false;
          continue;
        }
        return Kind::null;
      }
      std::size_t start = position_;
      while (position_ < record_.size() && !is_blank(record_[position_]) &&
             record_[position_] != ',' && record_[position_] != '/')
        ++position_;
      token = record_.substr(start, position_ - start);
      after_value_ = true;
      return Kind::value;
    }
  }

  // What is left unread of the current record.
  std::string_view rest() const { return record_.substr(std::min(position_, record_.size())); }
  long line() const { return source_.line(); }

 private:
  RecordSource& source_;
  std::string_view record_;
  std::size_t position_ = 0;
  bool after_value_ = false;
};

// Where a statement found its values and where it stopped, for the read log.
struct StatementTrace {
  long first_line = 0;  // line of the first value (or of the first record)
  long last_line = 0;   // line of the last value
  int failed_item = 0;  // 1-based item whose value failed, or 0
  std::string_view failed_token;
  std::string_view rest;  // the unread rest of the last record
};

// Fills the items of one statement.
Outcome read_statement(RecordSource& source, std::initializer_list<ListItem> items,
                       int* items_read = nullptr, StatementTrace* trace = nullptr) {
  int ignored = 0;
  int& done = items_read != nullptr ? *items_read : ignored;
  done = 0;
  StatementTrace unused;
  StatementTrace& at = trace != nullptr ? *trace : unused;
  ValueScanner scanner(source);
  if (!scanner.start()) return Outcome::end;
  at.first_line = at.last_line = scanner.line();
  at.rest = scanner.rest();
  bool first_value = true;
  const ListItem* item = items.begin();
  while (item != items.end()) {
    std::string_view token;
    ValueScanner::Kind kind = scanner.next(token);
    at.rest = scanner.rest();
    if (kind == ValueScanner::Kind::end) return Outcome::end;
    if (kind == ValueScanner::Kind::slash) return Outcome::ok;
    if (first_value) at.first_line = scanner.line();
    first_value = false;
    at.last_line = scanner.line();
    long repeat = 1;
    bool null_value = kind == ValueScanner::Kind::null;
    if (!null_value) {
      std::size_t star = token.find('*');
      if (star != std::string_view::npos) {
        std::string_view count = token.substr(0, star);
        if (count.empty() || !integer_syntax(count) || count[0] == '+' || count[0] == '-')
          return Outcome::syntax;
        auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), repeat);
        if (error != std::errc() || repeat < 1) return Outcome::conversion;
        token = token.substr(star + 1);
        null_value = token.empty();  // r* stands for r null values
      }
    }
    for (; repeat > 0 && item != items.end(); --repeat, ++item, ++done) {
      if (null_value) continue;
      Outcome converted = item->kind == ListItem::Kind::integer
                              ? convert_integer(token, *static_cast<int*>(item->target))
                              : convert_real(token, *static_cast<Real*>(item->target));
      if (converted != Outcome::ok) {
        at.failed_item = done + 1;
        at.failed_token = token;
        return converted;
      }
    }
  }
  return Outcome::ok;
}

// The first value-like text of what a statement left unread: text after the
// last item that would have been a number (a comment is not).
std::string first_skipped_value(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && (is_blank(rest[i]) || rest[i] == ',')) ++i;
  std::size_t end = i;
  while (end < rest.size() && !is_blank(rest[end]) && rest[end] != ',' && rest[end] != '/') ++end;
  std::string_view token = rest.substr(i, end - i);
  if (token.empty() || !real_syntax(token)) return {};
  return std::string(token);
}

// Appends the statement to the unit's log; on a failure also records where and what.
void log_statement(InputUnit& unit, std::initializer_list<ListItem> items, Outcome outcome,
                   int items_read, const StatementTrace& trace) {
  ReadLog& log = *unit.log;
  ReadStatement statement;
  statement.record = log.reading;
  statement.block = log.block;
  statement.first_line = trace.first_line;
  statement.last_line = trace.last_line;
  statement.items_read = items_read;
  for (const ListItem& item : items)
    statement.values.push_back(item.kind == ListItem::Kind::integer
                                   ? static_cast<double>(*static_cast<int*>(item.target))
                                   : static_cast<double>(*static_cast<Real*>(item.target)));
  if (outcome == Outcome::ok) {
    statement.skipped = std::string(trace.rest);
    statement.skipped_value = first_skipped_value(trace.rest);
  }
  log.statements.push_back(std::move(statement));
  if (outcome == Outcome::ok) return;
  log.failed = true;
  ReadFailure& failure = log.failure;
  failure.record = log.reading;
  failure.block = log.block;
  failure.items = static_cast<int>(items.size());
  failure.end_of_file = outcome == Outcome::end;
  failure.line = failure.end_of_file ? unit.line_number() : trace.last_line;
  failure.item = failure.end_of_file ? items_read + 1 : trace.failed_item;
  failure.text = std::string(trace.failed_token);
  const int index = failure.item - 1;
  failure.integer = index >= 0 && index < static_cast<int>(items.size()) &&
                    items.begin()[index].kind == ListItem::Kind::integer;
}

// One statement from the unit, with its log entry when the unit has a log.
Outcome read_unit_statement(InputUnit& unit, std::initializer_list<ListItem> items) {
  RecordSource source(unit);
  if (unit.log == nullptr) return read_statement(source, items);
  StatementTrace trace;
  int items_read = 0;
  Outcome outcome = read_statement(source, items, &items_read, &trace);
  log_statement(unit, items, outcome, items_read, trace);
  return outcome;
}

[[noreturn]] void fail_read(InputUnit& unit, Outcome outcome) {
  IoError error = outcome == Outcome::end      ? IoError::end_of_file
                  : outcome == Outcome::syntax ? IoError::syntax
                                               : IoError::conversion;
  fail_io(error, unit.number(), unit.file_name());
}

}  // namespace

void read_list(InputUnit& unit, std::initializer_list<ListItem> items) {
  Outcome outcome = read_unit_statement(unit, items);
  if (outcome != Outcome::ok) fail_read(unit, outcome);
}

bool read_list_or_end(InputUnit& unit, std::initializer_list<ListItem> items) {
  Outcome outcome = read_unit_statement(unit, items);
  // The end branch is no failure.
  if (outcome == Outcome::end && unit.log != nullptr) unit.log->failed = false;
  if (outcome == Outcome::end) return false;
  if (outcome != Outcome::ok) fail_read(unit, outcome);
  return true;
}

TextReadStatus read_list_from_text(std::string_view text, std::initializer_list<ListItem> items,
                                   int* items_read, std::string* failed_text) {
  RecordSource source(text);
  StatementTrace trace;
  const Outcome outcome = read_statement(source, items, items_read, &trace);
  if (failed_text != nullptr) *failed_text = std::string(trace.failed_token);
  switch (outcome) {
    case Outcome::ok:
      return TextReadStatus::ok;
    case Outcome::end:
      return TextReadStatus::end;
    default:
      return TextReadStatus::error;
  }
}

void read_text(InputUnit& unit, int length, std::string& text) {
  std::string_view record;
  const bool found = unit.next_record(record);
  std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (unit.log != nullptr) {
    ReadLog& log = *unit.log;
    ReadStatement statement;
    statement.record = log.reading;
    statement.first_line = statement.last_line = unit.line_number();
    if (found) statement.text = std::string(record.substr(0, size));
    if (found && record.size() > size) {
      statement.skipped = std::string(record.substr(size));
      statement.skipped_value = first_skipped_value(statement.skipped);
    }
    log.statements.push_back(std::move(statement));
    if (!found) {
      log.failed = true;
      log.failure = ReadFailure{};
      log.failure.record = log.reading;
      log.failure.line = unit.line_number();
      log.failure.item = 1;
      log.failure.items = 1;
      log.failure.end_of_file = true;
    }
  }
  if (!found) fail_io(IoError::end_of_file, unit.number(), unit.file_name());
  text.assign(record.substr(0, size));
  text.resize(size, ' ');
}

}  // namespace pemarch
