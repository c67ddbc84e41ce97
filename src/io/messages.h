// Every message of the program, in one table: an identifier that scripts
// read, a kind that decides the exit status, who prints it (the run on its
// console, the input check as a finding, or both), the text with the places
// of its values, and what it means (for the documentation, which is made
// from this table: tools/doc_tables).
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

struct RunStop;
struct Units;

struct MessageEntry {
  MessageId id;
  std::string_view name;  // "mz_limit"
  MessageKind kind;
  MessageUse use;            // who prints it: the run, the check, or both
  std::string_view pattern;  // the text, see above
  std::string_view when;     // what happened, in the words of the documentation
};

std::span<const MessageEntry> message_table();
const MessageEntry& message(MessageId id);
std::string_view kind_name(MessageKind kind);  // "refusal", "warning", "note"
std::string_view use_name(MessageUse use);     // "run", "check", "run and check"

// The exit status a message of this entry leaves a run: 3 for a refusal (2
// for a refused variable), 0 otherwise.
int exit_status_of(const MessageEntry& entry);

// A value for one place of a pattern: an integer ({i}, {g}), a real ({r}),
// a number ({g}) or a text ({s}).
using MessageValue = std::variant<int, float, double, std::string>;

// The console records of a message of the run with its values, in order; a
// finding the run shares with the check (use both) becomes the warning
// "   Warning: " and its text.  The caller may append items to the last
// record (the cells of "Nothing archived for heading").
std::vector<TextRecord> compose(MessageId id, std::initializer_list<MessageValue> values);

// The lines of a finding of the check (use check or both) with its values;
// its pattern holds only {s} and {g} places.  The check prints them joined by
// one blank (finding_text); the run prints a finding it shares (use both) as
// the console warning "   Warning: " and the first line, a record per line.
std::vector<std::string> finding_lines(MessageId id, std::initializer_list<MessageValue> values);
std::string finding_text(const std::vector<std::string>& lines);

// A file name short enough for a console record: its last 60 characters,
// "..." standing for the rest.
std::string shown_file_name(const std::string& name);

// ---- The source depth of a message, in a run of several depths ----
//
// A run of several source depths marches them together, and some of its
// messages are about one of them: its own refusal, the growth of its field,
// its archive cell.  While a SourceDepthContext lives (the run sets one
// around each depth's work), such a message names the depth: on the console
// the record "Source depth Z m:" comes before its records, which stay as
// they are, and in the run report it carries the depth.  Every other message
// concerns the whole run and names none, whatever the context; so does a
// message said without a context (a run of one depth).  Set and read on the
// main thread only, where every message is said.
class SourceDepthContext {
 public:
  explicit SourceDepthContext(MessageDepth depth);  // not named: no context
  ~SourceDepthContext();
  SourceDepthContext(const SourceDepthContext&) = delete;
  SourceDepthContext& operator=(const SourceDepthContext&) = delete;

 private:
  MessageDepth depth_;
  const MessageDepth* outer_;
};

// Whether a message may concern one source depth of a run of several: the
// messages that take the depth of the context.
bool concerns_one_depth(MessageId id);

// The console record that names the depth of the message after it.
TextRecord depth_record(const MessageDepth& depth);

// Counts a message of the run and keeps it, with its place, its printed text
// and the source depth it concerns, for the run report.
void note_message(MessageCounts& counts, MessageId id, const MessagePlace& place,
                  const std::vector<std::string>& records, const MessageDepth& depth = {});

// Writes the records on the console, counts and keeps the message.
void say(Units& units, MessageId id, std::initializer_list<MessageValue> values);
void say(Units& units, MessageId id, const MessagePlace& place,
         std::initializer_list<MessageValue> values);
void say(Units& units, MessageId id, const std::vector<TextRecord>& records,
         const MessagePlace& place = {});

// Writes a finding of the check that the run shares (use both) on the
// console as a warning, counts and keeps it.
void say_finding(Units& units, MessageId id, const MessagePlace& place,
                 const std::vector<std::string>& lines);

// Stops the run with the message: the records are written on the console
// (say_stop) and the program ends with the message's exit status.
[[noreturn]] void refuse(MessageId id, std::initializer_list<MessageValue> values);
[[noreturn]] void refuse(MessageId id, const MessagePlace& place,
                         std::initializer_list<MessageValue> values);

// The message of a stop on the console (after the record of its source
// depth, when it names one), counted and kept.
void say_stop(Units& units, const RunStop& stop);

}  // namespace pemarch
