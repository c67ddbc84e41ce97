// The names and report keys of the input's records, and the read log of the
// input check: where a statement stands in the input, which record is read
// next, and what a run keeps of an environment block it has looked at.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "io/input_records.h"
#include "io/read_log.h"

namespace pemarch {

// Turns input records into words for messages and keys for reports, and keeps the read log's
// position in the input. note_reading moves the log's current record and block number forward,
// find looks up a kept statement, and place_of turns that statement, or the bare record, into the
// place a message carries. forget_block drops the kept statements of a later block.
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

// The enumerator's value is the index into keys, so the array must keep the order of InputRecord;
// a value past its end gives "input".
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
  // Only these records belong to an environment block; for any other the place keeps its default
  // block.
  if (is_profile(statement.record) || statement.record == InputRecord::next_block_range)
    place.block = statement.block;
  place.item = item;
  place.value = std::move(value);
  return place;
}

// Without a log, or when the record has no kept statement, the place has no line or block from a
// statement.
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
  // The statements of block 1 are kept for the whole run.
  if (block <= 1) return;
  std::erase_if(statements, [&](const ReadStatement& s) {
    return s.block == block && (is_profile(s.record) || s.record == InputRecord::next_block_range);
  });
}

// The first match wins, so a record repeated in several blocks gives its earliest kept statement.
// The pointer is into statements: use it before the log changes.
const ReadStatement* ReadLog::find(InputRecord record) const {
  for (const ReadStatement& statement : statements)
    if (statement.record == record) return &statement;
  return nullptr;
}

void note_reading(InputUnit& input, InputRecord record) {
  if (input.log == nullptr) return;
  ReadLog& log = *input.log;
  // A block begins on the change to water_speed, so the old reading must be compared before it is
  // overwritten. Noting water_speed, water_speed, bottom_speed, water_speed raises block by 2.
  if (record == InputRecord::water_speed && log.reading != InputRecord::water_speed) ++log.block;
  log.reading = record;
}

}  // namespace pemarch
