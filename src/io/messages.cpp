// The table of console messages, and how a message becomes its records.
#include "io/messages.h"

#include <cstdio>
#include <utility>

#include "io/run_end.h"
#include "io/units.h"

namespace pemarch {

namespace {

using enum MessageId;
constexpr MessageKind refusal = MessageKind::refusal;
constexpr MessageKind warning = MessageKind::warning;
constexpr MessageKind note = MessageKind::note;

// In the order of MessageId.
constexpr MessageEntry table[] = {
    {mz_limit, "mz_limit", refusal, "   Need to increase parameter mz to {i}",
     "the grid needs more depth points than the program holds"},
    {mp_limit, "mp_limit", refusal, "   Need to increase parameter mp to {i}",
     "more rational terms than the program holds"},
    {mr_limit, "mr_limit", refusal, "   Need to increase parameter mr to {i}",
     "more bathymetry points than the program holds"},
    {source_line_values, "source_line_values", refusal,
     "   Source line must hold frequency, source depth and receiver depth, values read{i}",
     "the source line holds fewer than three values"},
    {run_mode, "run_mode", refusal, "   Run mode must be 1, 2 or 3, found{i}",
     "the source line names another run mode"},
    {element_count, "element_count", refusal, "   Array element count must be at most {g}, found{i}",
     "more array elements than the program holds"},
    {heading_count, "heading_count", refusal, "   Heading count must be at most {g}, found{i}",
     "more headings than the program holds"},
    {np_below_one, "np_below_one", refusal, "   NP must be at least 1, found{i}",
     "fewer than one rational term"},
    {dr_not_positive, "dr_not_positive", refusal, "   DR must be positive, found{r}",
     "a range step that is not positive"},
    {dr_too_small, "dr_too_small", refusal,
     "   DR too small for the range sum to reach RMAX = {g}, found{r}",
     "a range step too small for the single-precision range to reach the maximum range"},
    {source_depth, "source_depth", refusal,
     "   Source depth must be at least 0 and below {g}, found{r}", "a source depth off the grid"},
    {receiver_depth, "receiver_depth", refusal,
     "   Receiver depth must be at least 0 and below {g}, found{r}",
     "a receiver depth off the arrays"},
    {plot_depth, "plot_depth", refusal, "   Plot depth must be at most grid point {g}, found{i}",
     "a plotted depth beyond the arrays"},
    {bathymetry_empty, "bathymetry_empty", refusal,
     "   Bathymetry needs at least one point before its terminating record (range < 0)",
     "a bathymetry list without a point"},
    {negative_last_profile_value, "negative_last_profile_value", refusal,
     "   Negative value at last profile point {r}",
     "a depth profile whose last point has a negative value (a gap with no end)"},
    {element_at_source, "element_at_source", refusal,
     "   Array element {g} lies at the source (range 0) for heading {g}, where the pressure has "
     "no value",
     "an element of the line array at zero range from the source for a heading; nothing is "
     "written"},
    {units_one_file, "units_one_file", refusal,
     "   {s} ({s}) and {s} ({s}) are one file: refused, nothing written",
     "two files of the run are one file (an output unit on the input, units 2 and 3 on one "
     "file, an archive file on the input); nothing is written"},
    {variable_refused, "variable_refused", refusal, "   {s} must be {s}, found '{s}'",
     "a PEMARCH_THREADS, PEMARCH_PORTABLE or PEMARCH_PRECISION of a value it does not allow"},
    {laguerre_not_converging, "laguerre_not_converging", refusal,
     " \n   Laguerre method not converging.\n   Try a different combination of DR and NP.\n ",
     "the roots of the rational coefficients could not be found for this step and np"},
    {singular_pade, "singular_pade", refusal,
     "   Singular Pade system for DR ={r}and NP ={i}\n   Try a different combination of DR and "
     "NP.",
     "the rational coefficients do not exist for this step and np (np 1 with 2 constraints, a "
     "zero step)"},
    {archive_no_header, "archive_no_header", refusal, " ERROR outhlad - No header info found ",
     "run mode 3: record 1 of the archive lacks its marker; headings archived before stay"},
    {archive_element_count, "archive_element_count", refusal,
     "   Nothing archived: {s} {s}, this run has {g}",
     "run mode 3, once: the archive holds records of another element count; no heading is "
     "written, the run goes on"},
    {archive_cell_outside, "archive_cell_outside", refusal, "   Nothing archived for heading{r}",
     "run mode 3: the heading's cell lies outside the archive's axes (the cells are named); the "
     "run goes on"},
    {archive_record_beyond_limit, "archive_record_beyond_limit", refusal,
     "   Nothing archived for heading{r}record beyond the file size limit",
     "run mode 3: the heading's record would lie beyond the largest file; the run goes on"},
    {archive_elements_beyond, "archive_elements_beyond", refusal,
     "   Nothing archived for heading{r}elements{i}",
     "run mode 3: an element count the archive record cannot hold; the run goes on"},
    {archive_cell_edge, "archive_cell_edge", warning, "   Warning: on a cell edge within rounding:{s}",
     "run mode 3, once: a value lies within rounding of a cell edge and may stand in the "
     "neighbouring cell; the records are written"},
    {step_amplifies, "step_amplifies", warning,
     "   Warning: the rational step amplifies, {s} (dr = {g}, np = {g}, {s}).\n   Use np 6 with 1 "
     "constraint, or another dr.",
     "the rational function of the march step exceeds 1 in modulus on the grid's spectrum"},
    {field_grew, "field_grew", warning,
     "   Warning: the field grew by {s} dB above its size after the start, at range {s} m.\n   The "
     "march amplifies: try {s}larger steps, or np 6 with 1 constraint.",
     "the field's energy flux rose above its value after the start: the march amplifies"},
    {precision_double, "precision_double", note,
     "   Precision: double ({s}: float would lose accuracy on this grid).",
     "--precision auto took the double engine"},
    {archive_file_torn, "archive_file_torn", refusal,
     "   Nothing archived: {s} is torn ({s} bytes): {s}; pemarch-archive repair drops the torn "
     "record",
     "run mode 3, once per file: the archive or its fallback file ends inside a record (an "
     "interrupted copy, a crash); nothing is written into it, the run goes on"},
    {archive_passed_over, "archive_passed_over", warning,
     "   Warning: {s} exists but cannot be written ({s}): the records go to {s}",
     "run mode 3, once: the archive exists but cannot be opened for writing (read-only, "
     "another user's, a directory); the records are appended to the fallback file"},
};

static_assert(std::size(table) == static_cast<std::size_t>(archive_passed_over) + 1,
              "one entry per message");

constexpr bool in_order() {
  for (std::size_t k = 0; k < std::size(table); ++k)
    if (table[k].id != static_cast<MessageId>(k)) return false;
  return true;
}
static_assert(in_order(), "the table is in the order of MessageId");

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

}  // namespace

std::span<const MessageEntry> message_table() { return table; }

std::string shown_file_name(const std::string& name) {
  return name.size() <= 60 ? name : "..." + name.substr(name.size() - 57);
}

const MessageEntry& message(MessageId id) { return table[static_cast<std::size_t>(id)]; }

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

std::vector<TextRecord> compose(MessageId id, std::initializer_list<MessageValue> values) {
  const std::string_view pattern = message(id).pattern;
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

void count_message(MessageCounts& counts, MessageId id) {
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
}

void say(Units& units, MessageId id, const std::vector<TextRecord>& records) {
  for (const TextRecord& record : records) write_record(units.console, record);
  count_message(units.messages, id);
}

void say(Units& units, MessageId id, std::initializer_list<MessageValue> values) {
  say(units, id, compose(id, values));
}

void refuse(MessageId id, std::initializer_list<MessageValue> values) {
  RunStop stop{id, {}};
  for (const TextRecord& record : compose(id, values))
    stop.console_records.emplace_back(record.str());
  throw stop;
}

}  // namespace pemarch
