// Where a results-archive file stops holding whole records, for the
// program's check before its first write and for pemarch-archive's repair.
// A copy that was interrupted, or a crash of the machine, may leave either
// file ending inside a record; writing on after such an end would hide the
// damage (the archive) or put every later record out of reach (the fallback
// file), so both are looked at first.
//
// The archive: fixed records, so its length tells.  The fallback file:
// unformatted records, a 4-byte length L, L bytes and L again (the program
// writes L of 20 reals and 0..100 complexes); its length fields tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output/archive_layout.h"

namespace pemarch::archive_layout {

// The record that the end of an archive cuts, and the bytes of it the file holds.
struct ArchiveTear {
  std::int64_t record = 0;
  std::int64_t bytes_held = 0;
};

// Where the end of an archive of `record_bytes`-byte records cuts a record,
// or nothing when it ends after a whole one.  A file shorter than one record
// holds record 1's header alone, as a tool may write it: it is no tear.
inline std::optional<ArchiveTear> archive_tear(std::int64_t size, long record_bytes) {
  if (record_bytes <= 0 || size < record_bytes || size % record_bytes == 0) return std::nullopt;
  return ArchiveTear{size / record_bytes + 1, size % record_bytes};
}

// A length field of a fallback record: 20 reals and 0..max_elements complexes.
inline bool fallback_length(std::int32_t length) {
  return length >= header_bytes && (length - header_bytes) % 8 == 0 &&
         (length - header_bytes) / 8 <= max_elements;
}

// The first record of a fallback file that is not whole.
struct FallbackTear {
  std::int64_t record = 0;  // 1-based
  std::int64_t at = 0;      // its first byte: the file holds whole records up to here
  std::string what;         // why it is not whole
};

// Walks the length fields of a fallback file of `size` bytes from its start.
// `read_length(value, offset)` reads the 4-byte field at `offset` and returns
// false when it cannot.  Nothing when every record is whole, whatever its
// length: a file may hold other records than the program's.
template <class ReadLength>
std::optional<FallbackTear> fallback_tear(ReadLength read_length, std::int64_t size) {
  std::int64_t record = 1;
  for (std::int64_t at = 0; at < size; ++record) {
    FallbackTear tear{record, at, ""};
    std::int32_t length = 0, trailer = 0;
    if (size - at < 4 || !read_length(length, at)) {
      tear.what = "its length field is cut by the end of the file";
      return tear;
    }
    if (length < 0) {
      tear.what = "its length field reads " + std::to_string(length);
      return tear;
    }
    const std::int64_t end = at + 8 + length;
    if (end > size) {
      tear.what = "the end of the file cuts it after " + std::to_string(size - at) + " of its " +
                  std::to_string(8 + length) + " bytes";
      return tear;
    }
    if (!read_length(trailer, end - 4) || trailer != length) {
      tear.what = "its length fields disagree (" + std::to_string(length) + " and " +
                  std::to_string(trailer) + ")";
      return tear;
    }
    at = end;
  }
  return std::nullopt;
}

// The start of the last record of a fallback file when the file ends with a
// whole one (its last length field and the one it points back to agree), or
// nothing.  For a file too long to walk: a torn end shows here.  A record of
// no data is not taken for one here: the entries of a fallback record that
// the program leaves zero would pass for two zero length fields.
template <class ReadLength>
std::optional<std::int64_t> fallback_last_record(ReadLength read_length, std::int64_t size) {
  std::int32_t trailer = 0, length = 0;
  if (size < 8 || !read_length(trailer, size - 4) || trailer <= 0) return std::nullopt;
  const std::int64_t start = size - 8 - trailer;
  if (start < 0 || !read_length(length, start) || length != trailer) return std::nullopt;
  return start;
}

// The first byte of the run of whole records that ends a fallback file, found
// from its end back to `from` at the earliest: records appended after a tear
// (by runs of older versions) are whole and can be kept.
template <class ReadLength>
std::int64_t fallback_whole_tail(ReadLength read_length, std::int64_t size, std::int64_t from) {
  std::int64_t start = size;
  while (start > from) {
    const auto last = fallback_last_record(read_length, start);
    if (!last || *last < from) break;
    start = *last;
  }
  return start;
}

}  // namespace pemarch::archive_layout
