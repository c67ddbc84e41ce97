// Free-format (list-directed) text records: reading the input, writing
// results and console messages.
//
// Reading: a statement starts at the beginning of the next record and fills
// its items in order.  Values are separated by commas, blanks, tabs or record
// ends (so a statement may span lines); a slash ends the statement; a null
// value (nothing between commas) leaves its item unchanged; r*c stands for r
// copies of c and r* for r null values.  What a statement leaves unread of its
// last record is skipped.
//
// Writing: a record is built from integer (12 characters), real (15),
// complex and text items and ends with CR LF.
#pragma once

#include <complex>
#include <initializer_list>
#include <string>
#include <string_view>

#include "io/run_end.h"
#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

// One item of a read statement: an integer or a real variable.
struct ListItem {
  enum class Kind { integer, real };
  Kind kind;
  void* target;
};
inline ListItem item(int& value) { return {ListItem::Kind::integer, &value}; }
inline ListItem item(Real& value) { return {ListItem::Kind::real, &value}; }

// Reads one statement from the unit.  Fatal errors: 24 when the file ends
// before the items are filled, 59 for a malformed value, 64 for a value that
// does not fit its item (a decimal point in an integer, a real beyond single
// precision, an integer beyond 4 bytes), and the unit's connection errors.
// A statement with no items skips one record.
void read_list(InputUnit& unit, std::initializer_list<ListItem> items);

// As read_list, with an end branch: returns false, instead of failing, when the
// file ends before the items are filled (items filled before keep their values).
bool read_list_or_end(InputUnit& unit, std::initializer_list<ListItem> items);

// Status of a read from a text value.
enum class TextReadStatus { ok, end, error };

// Reads one statement from a text value that forms one record; every error and
// the end of the text are returned to the caller.  Items filled before the
// error or the end keep their new values, the others their old ones.  When
// `items_read` is given it receives how many leading items the statement got
// to (a value or a null value) before it stopped, and `failed_text` the
// value that did not convert (empty when the read did not stop on one).
TextReadStatus read_list_from_text(std::string_view text, std::initializer_list<ListItem> items,
                                   int* items_read = nullptr, std::string* failed_text = nullptr);

// Why a value the reader refused does not read as its item, and how the
// messages say it: "is not a number", "lies beyond the single-precision
// range" (a real), "is not an integer", "does not fit a 4-byte integer".
enum class UnreadValue { not_a_number, beyond_single, not_an_integer, integer_too_large };
UnreadValue why_not_read(std::string_view value, bool integer);
std::string_view unread_text(UnreadValue why);

// Reads the next record whole into a text of `length` characters: a shorter
// record is padded with blanks, characters beyond the length are dropped.
// Fatal error 24 at end of file.
void read_text(InputUnit& unit, int length, std::string& text);

// One free-format output record, built in a fixed buffer.
class TextRecord {
 public:
  TextRecord& integer(int value);
  TextRecord& real(float value);
  TextRecord& complex(std::complex<float> value);
  TextRecord& text(std::string_view value);

  // The record's text without the line end: one blank when it holds no item.
  std::string_view str() const;

  static constexpr int capacity = 256;

 private:
  void append(std::string_view piece);

  char buffer_[capacity];
  int length_ = 0;
  bool empty_ = true;
  bool last_was_text_ = false;
};

// Writes the record followed by CR LF, in one system call.
void write_record(OutputUnit& unit, const TextRecord& record);
void write_record(OutputUnit& unit, std::string_view record_text);

// Appends the record followed by CR LF to `records`: text records made
// ahead (by a worker thread) and written later, many to a system call.
void append_record(std::string& records, const TextRecord& record);
// Writes the text records in `parts` (their concatenation is whole records,
// each ending in CR LF) in one system call.  A write that fails leaves the
// file at the end of the last whole record it wrote, as record-by-record
// writes would.
void write_records(OutputUnit& unit, std::initializer_list<std::string_view> parts);

// The 15-character text of a real item, e.g. "   1000.000    ", "  1.0000000E-03".
std::string format_real(float value);

}  // namespace pemarch
