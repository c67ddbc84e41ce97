// How a message becomes its console records or the lines of a finding, how
// it is counted and kept for the run report (the table: message_table.cpp).
#include "io/messages.h"

#include <cstdio>
#include <utility>

#include "io/report_json.h"
#include "io/run_end.h"
#include "io/units.h"

namespace pemarch {

namespace {

// The source depth of the context, or none (main thread only).
const MessageDepth* depth_in_context = nullptr;

// The depth a message names: the context's when the message may concern one.
MessageDepth depth_of(MessageId id) {
  if (depth_in_context == nullptr || !concerns_one_depth(id)) return {};
  return *depth_in_context;
}

std::string number_text(const MessageValue& value) {
  char text[64];
  if (const int* i = std::get_if<int>(&value)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&value)) {
    std::snprintf(text, sizeof text, "%g", *d);
    return text;
  }
  if (const float* f = std::get_if<float>(&value)) {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(*f));
    return text;
  }
  internal_error("a message's number place given a text");
}

// The records of `pattern` with its values: a line feed begins a record.
std::vector<TextRecord> compose_pattern(std::string_view pattern,
                                        std::initializer_list<MessageValue> values) {
  std::vector<TextRecord> records(1);
  const MessageValue* next = values.begin();
  auto take = [&]() -> const MessageValue& {
    if (next == values.end()) internal_error("a message given too few values");
    return *next++;
  };
  std::string text;  // the text item being gathered
  auto end_text = [&]() {
    if (!text.empty()) records.back().text(text);
    text.clear();
  };
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char c = pattern[k];
    if (c == '\n') {
      end_text();
      records.emplace_back();
      continue;
    }
    if (c != '{' || k + 2 >= pattern.size() || pattern[k + 2] != '}') {
      text += c;
      continue;
    }
    const char place = pattern[k + 1];
    k += 2;
    const MessageValue& value = take();
    if (place == 's') {
      const std::string* s = std::get_if<std::string>(&value);
      if (s == nullptr) internal_error("a message's text place given a number");
      text += *s;
    } else if (place == 'g') {
      text += number_text(value);
    } else if (place == 'i') {
      end_text();
      const int* i = std::get_if<int>(&value);
      if (i == nullptr) internal_error("a message's integer place given another value");
      records.back().integer(*i);
    } else if (place == 'r') {
      end_text();
      const float* f = std::get_if<float>(&value);
      if (f == nullptr) internal_error("a message's real place given another value");
      records.back().real(*f);
    } else {
      internal_error("a message pattern with an unknown place");
    }
  }
  end_text();
  if (next != values.end()) internal_error("a message given too many values");
  return records;
}

}  // namespace

std::string shown_file_name(const std::string& name) {
  return name.size() <= 60 ? name : "..." + name.substr(name.size() - 57);
}

const MessageEntry& message(MessageId id) { return message_table()[static_cast<std::size_t>(id)]; }

std::string_view kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::refusal:
      return "refusal";
    case MessageKind::warning:
      return "warning";
    case MessageKind::note:
      return "note";
  }
  return "note";
}

int exit_status_of(const MessageEntry& entry) {
  if (entry.kind != MessageKind::refusal) return 0;
  return entry.id == MessageId::variable_refused ? 2 : 3;
}

std::string_view use_name(MessageUse use) {
  switch (use) {
    case MessageUse::run:
      return "run";
    case MessageUse::check:
      return "check";
    case MessageUse::both:
      return "run and check";
  }
  return "run";
}

std::vector<std::string> finding_lines(MessageId id, std::initializer_list<MessageValue> values) {
  const MessageEntry& entry = message(id);
  if (entry.use == MessageUse::run) internal_error("a console message given as a finding");
  // Lines of any length: the run wraps them into console records.
  std::vector<std::string> lines(1);
  const MessageValue* next = values.begin();
  const std::string_view pattern = entry.pattern;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char c = pattern[k];
    if (c == '\n') {
      lines.emplace_back();
    } else if (c == '{' && k + 2 < pattern.size() && pattern[k + 2] == '}') {
      if (next == values.end()) internal_error("a message given too few values");
      const MessageValue& value = *next++;
      if (pattern[k + 1] == 's') {
        const std::string* text = std::get_if<std::string>(&value);
        if (text == nullptr) internal_error("a message's text place given a number");
        lines.back() += *text;
      } else if (pattern[k + 1] == 'g') {
        lines.back() += number_text(value);
      } else {
        internal_error("a finding's pattern with a place of a console record");
      }
      k += 2;
    } else {
      lines.back() += c;
    }
  }
  if (next != values.end()) internal_error("a message given too many values");
  return lines;
}

std::string finding_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

// A shared finding on the console: "   Warning: " and its first line, each
// line wrapped at blanks into records of at most console_width characters.
std::vector<TextRecord> warning_records(const std::vector<std::string>& lines) {
  constexpr std::size_t console_width = 100;
  std::vector<TextRecord> records;
  for (const std::string& line : lines) {
    std::string_view rest = line;
    std::string lead = records.empty() ? "   Warning: " : "   ";
    while (!rest.empty()) {
      std::size_t cut = rest.size();
      const std::size_t room = console_width - 1 - lead.size();
      if (cut > room) {
        cut = rest.rfind(' ', room);
        if (cut == std::string_view::npos || cut == 0) cut = std::min(rest.size(), room);
      }
      records.emplace_back().text(lead + std::string(rest.substr(0, cut)));
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      lead = "   ";
    }
  }
  return records;
}

std::vector<TextRecord> compose(MessageId id, std::initializer_list<MessageValue> values) {
  const MessageEntry& entry = message(id);
  if (entry.use == MessageUse::run) return compose_pattern(entry.pattern, values);
  if (entry.use == MessageUse::check) internal_error("a finding of the check said by the run");
  return warning_records(finding_lines(id, values));
}

SourceDepthContext::SourceDepthContext(MessageDepth depth)
    : depth_(std::move(depth)), outer_(depth_in_context) {
  if (depth_.named()) depth_in_context = &depth_;
}

SourceDepthContext::~SourceDepthContext() { depth_in_context = outer_; }

bool concerns_one_depth(MessageId id) {
  // Those about a depth's own field or its own archive record, which each
  // depth says as its own run does.  A stop ends every depth's work and is
  // none of them, but for the refused depth that stops a run when every
  // depth is refused, each by its own message.
  switch (id) {
    case MessageId::source_depth:                 // refused alone
    case MessageId::field_grew:                   // its field's growth guard
    case MessageId::archive_cell_outside:         // its record, outside the cells
    case MessageId::archive_record_beyond_limit:  // its record, addressed by its cell
    case MessageId::archive_elements_beyond:      // its record, too long
    case MessageId::archive_cell_edge:            // its record's values, told once a depth
      return true;
    default:
      // The archive file's messages said once per run, the rational step,
      // the input's slips: the same for every depth.
      return false;
  }
}

TextRecord depth_record(const MessageDepth& depth) {
  return TextRecord().text("Source depth " + depth.text + " m:");
}

void note_message(MessageCounts& counts, MessageId id, const MessagePlace& place,
                  const std::vector<std::string>& records, const MessageDepth& depth) {
  const MessageEntry& entry = message(id);
  switch (entry.kind) {
    case MessageKind::refusal:
      if (counts.refusals++ == 0) counts.refusal_status = exit_status_of(entry);
      break;
    case MessageKind::warning:
      ++counts.warnings;
      break;
    case MessageKind::note:
      ++counts.notes;
      break;
  }
  SaidMessage& said = counts.said.emplace_back();
  said.id = id;
  said.place = place;
  said.depth = depth;
  for (const std::string& record : records) said.text += (said.text.empty() ? "" : "\n") + record;
  add_fault_report_message(message_json(said), entry.kind);
}

void say(Units& units, MessageId id, const std::vector<TextRecord>& records,
         const MessagePlace& place) {
  const MessageDepth depth = depth_of(id);
  if (depth.named()) write_record(units.console, depth_record(depth));
  std::vector<std::string> texts;
  for (const TextRecord& record : records) {
    write_record(units.console, record);
    texts.emplace_back(record.str());
  }
  note_message(units.messages, id, place, texts, depth);
}

void say(Units& units, MessageId id, std::initializer_list<MessageValue> values) {
  say(units, id, compose(id, values));
}

void say(Units& units, MessageId id, const MessagePlace& place,
         std::initializer_list<MessageValue> values) {
  say(units, id, compose(id, values), place);
}

void say_finding(Units& units, MessageId id, const MessagePlace& place,
                 const std::vector<std::string>& lines) {
  if (message(id).use != MessageUse::both) internal_error("a finding the run does not print");
  say(units, id, warning_records(lines), place);
}

void refuse(MessageId id, const MessagePlace& place, std::initializer_list<MessageValue> values) {
  RunStop stop{id, {}, place, depth_of(id)};
  for (const TextRecord& record : compose(id, values))
    stop.console_records.emplace_back(record.str());
  throw stop;
}

void say_stop(Units& units, const RunStop& stop) {
  if (stop.depth.named()) write_record(units.console, depth_record(stop.depth));
  for (const std::string& record : stop.console_records) write_record(units.console, record);
  note_message(units.messages, stop.id, stop.place, stop.console_records, stop.depth);
}

void refuse(MessageId id, std::initializer_list<MessageValue> values) { refuse(id, {}, values); }

}  // namespace pemarch
