// Every console message of the program, in one table: an identifier that
// scripts read, a kind that decides the exit status, the text with the places
// of its values, and what it means (for the documentation).
//
//  - refusal: the run stopped, or skipped work (nothing, or only part, was
//    written): exit status 3 at the end of the run (2 for a refused
//    variable, like the option it stands for);
//  - warning: the results are written but may be wrong: exit status 0, or 4
//    with --strict;
//  - note: nothing is wrong; the status stays as it is.
//
// A message is one or more console records.  Its pattern holds the text of
// each record, records separated by a line feed, and the places of its
// values: {i} an integer item and {r} a real item (laid out as every record's
// numbers are), {s} a text and {g} a number (printed as by %g) within the text.
// The code never writes a console record of its own: it names the message and
// gives the values, through say (the run goes on) or refuse (the run stops).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "io/free_format.h"
#include "io/message_ids.h"

namespace pemarch {

struct Units;

struct MessageEntry {
  MessageId id;
  std::string_view name;  // "mz_limit"
  MessageKind kind;
  std::string_view pattern;  // the console text, see above
  std::string_view when;     // what happened, in the words of the documentation
};

std::span<const MessageEntry> message_table();
const MessageEntry& message(MessageId id);
std::string_view kind_name(MessageKind kind);  // "refusal", "warning", "note"

// The exit status a message of this entry leaves: 3 for a refusal (2 for a
// refused variable), 0 otherwise.
int exit_status_of(const MessageEntry& entry);

// A value for one place of a pattern: an integer ({i}, {g}), a real ({r}),
// a number ({g}) or a text ({s}).
using MessageValue = std::variant<int, float, double, std::string>;

// The console records of a message with its values, in order.  The caller may
// append items to the last record (the cells of "Nothing archived for
// heading").
std::vector<TextRecord> compose(MessageId id, std::initializer_list<MessageValue> values);

// A file name short enough for a console record: its last 60 characters,
// "..." standing for the rest.
std::string shown_file_name(const std::string& name);

// Counts a message of the run.
void count_message(MessageCounts& counts, MessageId id);

// Writes the records on the console and counts the message.
void say(Units& units, MessageId id, std::initializer_list<MessageValue> values);
void say(Units& units, MessageId id, const std::vector<TextRecord>& records);

// Stops the run with the message: the records are written on the console and
// the program ends with the message's exit status.
[[noreturn]] void refuse(MessageId id, std::initializer_list<MessageValue> values);

}  // namespace pemarch
