// Free-format (list-directed) reading of the input: the statement reader with its
// separators, null values, repeat counts and slashes, the conversion of each value,
// and the log of what was being read that the input check reports.
#include <fenv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "io/free_format.h"
#include "io/read_log.h"

namespace pemarch {

namespace {

enum class Outcome { ok, end, syntax, conversion };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Characters that may appear in a numeric value at all.
bool is_numeric_char(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e' ||
         c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

bool all_numeric_chars(std::string_view token) {
  for (char c : token)
    if (!is_numeric_char(c)) return false;
  return true;
}

// Optional sign, then one or more digits.
bool integer_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// Optional sign, digits with or without a point (at least one digit), then an
// optional exponent letter E, D or Q with an optional sign and digits.
bool real_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  int digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i == t.size()) return true;
  char e = t[i];
  if (e != 'E' && e != 'e' && e != 'D' && e != 'd' && e != 'Q' && e != 'q') return false;
  ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  int exponent_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exponent_digits;
  return exponent_digits > 0 && i == t.size();
}

// A malformed value is a syntax error when it holds a character that no number
// can contain, or starts with a letter; otherwise (a point or an exponent in an
// integer, a misplaced sign) it is a conversion error.
Outcome malformed(std::string_view token) {
  if (!all_numeric_chars(token)) return Outcome::syntax;
  std::size_t first = token[0] == '+' || token[0] == '-' ? 1 : 0;
  if (first < token.size()) {
    char c = token[first];
    if (c != '.' && c != '+' && c != '-' && (c < '0' || c > '9')) return Outcome::syntax;
  }
  return Outcome::conversion;
}

Outcome convert_integer(std::string_view token, int& value) {
  if (!integer_syntax(token)) return malformed(token);
  std::size_t start = token[0] == '+' ? 1 : 0;
  long long parsed = 0;
  auto [end, error] = std::from_chars(token.data() + start, token.data() + token.size(), parsed);
  if (error != std::errc() || end != token.data() + token.size() || parsed < INT32_MIN ||
      parsed > INT32_MAX)
    return Outcome::conversion;
  value = static_cast<int>(parsed);
  return Outcome::ok;
}

Outcome convert_real(std::string_view token, Real& value) {
  if (!real_syntax(token)) return malformed(token);
  char text[512];
  if (token.size() >= sizeof text) return Outcome::conversion;
  for (std::size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    text[i] = (c == 'D' || c == 'd' || c == 'Q' || c == 'q') ? 'E' : c;
  }
  text[token.size()] = '\0';
  // Straight to single precision, rounded once.  A value beyond the single
  // range raises the overflow flag inside the conversion: hold the traps of
  // the run while it is done, and refuse the value instead.
  fenv_t saved;
  feholdexcept(&saved);
  errno = 0;
  float single = std::strtof(text, nullptr);
  bool overflow = errno == ERANGE && std::isinf(single);
  fesetenv(&saved);
  if (overflow) return Outcome::conversion;
  // Below the normal range the value is zero, as every denormal of the run is.
  if (std::fpclassify(single) == FP_SUBNORMAL) single = std::copysign(0.0f, single);
  value = single;  // every input real is a single-precision value
  return Outcome::ok;
}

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

std::string_view unread_text(UnreadValue why) {
  switch (why) {
    case UnreadValue::not_a_number:
      return "is not a number";
    case UnreadValue::beyond_single:
      return "lies beyond the single-precision range";
    case UnreadValue::not_an_integer:
      return "is not an integer";
    case UnreadValue::integer_too_large:
      return "does not fit a 4-byte integer";
  }
  return "is not a number";
}

UnreadValue why_not_read(std::string_view value, bool integer) {
  if (integer) {
    // A whole number that the reader refuses as an integer is too large for one.
    int ignored = 0;
    const bool whole = value.find_first_not_of("+-0123456789") == std::string_view::npos;
    const bool fits = read_list_from_text(value, {item(ignored)}) == TextReadStatus::ok;
    return whole && !fits ? UnreadValue::integer_too_large : UnreadValue::not_an_integer;
  }
  // A number written with an exponent letter E, D or Q that is too large for
  // single precision; anything else is no number at all.
  std::string text(value);
  for (char& c : text)
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end != text.c_str() && *end == '\0' && std::isfinite(number) &&
      std::fabs(number) > std::numeric_limits<float>::max())
    return UnreadValue::beyond_single;
  return UnreadValue::not_a_number;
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

std::string_view input_record_name(InputRecord record) {
  switch (record) {
    case InputRecord::unnamed:
      return "input";
    case InputRecord::title:
      return "title";
    case InputRecord::source_line:
      return "source line";
    case InputRecord::range_line:
      return "range line";
    case InputRecord::depth_line:
      return "depth line";
    case InputRecord::rational_line:
      return "rational line";
    case InputRecord::element_line:
      return "element line";
    case InputRecord::element_offset:
      return "element offset";
    case InputRecord::heading_line:
      return "heading line";
    case InputRecord::heading:
      return "heading";
    case InputRecord::bathymetry:
      return "bathymetry point";
    case InputRecord::water_speed:
      return "water sound speed profile";
    case InputRecord::bottom_speed:
      return "bottom sound speed profile";
    case InputRecord::bottom_density:
      return "bottom density profile";
    case InputRecord::bottom_attenuation:
      return "bottom attenuation profile";
    case InputRecord::next_block_range:
      return "range of the next environment block";
  }
  return "input";
}

std::string_view input_record_key(InputRecord record) {
  static constexpr std::string_view keys[] = {
      "input",        "title",          "source_line",        "range_line",
      "depth_line",   "rational_line",  "element_line",       "element_offset",
      "heading_line", "heading",        "bathymetry",         "water_speed",
      "bottom_speed", "bottom_density", "bottom_attenuation", "next_block_range"};
  const auto k = static_cast<std::size_t>(record);
  return k < std::size(keys) ? keys[k] : keys[0];
}

MessagePlace place_of(const ReadStatement& statement, int item, std::string value) {
  MessagePlace place;
  place.record = statement.record;
  place.line = statement.first_line;
  if (is_profile(statement.record) || statement.record == InputRecord::next_block_range)
    place.block = statement.block;
  place.item = item;
  place.value = std::move(value);
  return place;
}

MessagePlace place_of(const ReadLog* log, InputRecord record, int item, std::string value) {
  if (log != nullptr)
    if (const ReadStatement* statement = log->find(record))
      return place_of(*statement, item, std::move(value));
  MessagePlace place;
  place.record = record;
  place.item = item;
  place.value = std::move(value);
  return place;
}

void ReadLog::forget_block(int block) {
  if (block <= 1) return;
  std::erase_if(statements, [&](const ReadStatement& s) {
    return s.block == block && (is_profile(s.record) || s.record == InputRecord::next_block_range);
  });
}

const ReadStatement* ReadLog::find(InputRecord record) const {
  for (const ReadStatement& statement : statements)
    if (statement.record == record) return &statement;
  return nullptr;
}

void note_reading(InputUnit& input, InputRecord record) {
  if (input.log == nullptr) return;
  ReadLog& log = *input.log;
  if (record == InputRecord::water_speed && log.reading != InputRecord::water_speed) ++log.block;
  log.reading = record;
}

}  // namespace pemarch
