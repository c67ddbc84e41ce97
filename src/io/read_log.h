// The reader's account of unit 1 for the input check (pemarch --check): what
// each read statement read, from which lines, what it left unread, and where
// and on which text a read failed.
//
// Setup and the environment reader name the record they are about to read
// (note_reading); the free-format reader then appends one entry per statement
// to the unit's log.  A run has no log, and the reader then does nothing more
// than before.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/input_records.h"
#include "io/message_ids.h"
#include "io/units.h"

namespace pemarch {

// One read statement (or the text read of record 2).
struct ReadStatement {
  InputRecord record = InputRecord::unnamed;
  int block = 0;               // environment block of a profile or block range, from 1
  long first_line = 0;         // line of the statement's first value (or first record)
  long last_line = 0;          // line of its last value
  int items_read = 0;          // items the statement got to
  std::vector<double> values;  // every item's value after the statement, in order
  std::string skipped;         // what it left unread of its last record
  std::string skipped_value;   // the first value-like text in it, or empty
  std::string text;            // a text read (record 2): the text as read
};

// A read that stopped the run.
struct ReadFailure {
  InputRecord record = InputRecord::unnamed;
  int block = 0;
  long line = 0;         // line of the failing value, or the last line read at the end of file
  int item = 0;          // 1-based item of the statement
  int items = 0;         // items the statement asks for
  bool integer = false;  // the item is an integer
  std::string text;      // the offending value as written; empty at the end of the file
  bool end_of_file = false;
};

struct ReadLog {
  InputRecord reading = InputRecord::unnamed;  // the record setup reads next
  int block = 0;
  std::vector<ReadStatement> statements;
  bool failed = false;
  ReadFailure failure;

  // The first statement of a record, or nullptr.
  const ReadStatement* find(InputRecord record) const;

  // Drops the statements of environment block `block` (those of the input's
  // head and of block 1 stay): a run that has looked at a block keeps no
  // more of it.
  void forget_block(int block);
};

// Where a statement, or the first statement of a record, stands in the
// input, with the item and the value a message names (message_ids.h).  A
// record that no statement of the log holds (or no log) has no line.
MessagePlace place_of(const ReadStatement& statement, int item = 0, std::string value = {});
MessagePlace place_of(const ReadLog* log, InputRecord record, int item = 0, std::string value = {});

// Tells the unit's log (if any) which record the next statements read.  A
// water sound-speed profile begins a new environment block.
void note_reading(InputUnit& input, InputRecord record);

}  // namespace pemarch
