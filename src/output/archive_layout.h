// The results archive's layout and its cell rule, for the program's archive
// routine and for pemarch-archive alike.  Stored archives and their readers
// rely on every line of it: the record length, the entries of record 1 and of
// a data record, which cell a value falls into and which record a cell is.
//
// The archive is a file of fixed records of 80 + 8 n_elem bytes, little
// endian, with nothing else in it.  A record is 20 single-precision reals (the
// header block) and n_elem complexes (real part, then imaginary part).  Record
// 1 defines the cells; records 2 and up hold one cell each, range varying
// fastest, then source depth, then frequency, then heading.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "state/grid_rules.h"

namespace pemarch::archive_layout {

inline constexpr int header_reals = 20;
inline constexpr long header_bytes = 4L * header_reals;
// The most elements a record holds: the model's max_elem, written here too so
// that the archive tool needs no model header (archive.cpp checks they agree).
inline constexpr int max_elements = 100;
inline constexpr long heading_axis_cells = 360;  // one-degree cells from 0 degrees
inline constexpr float two_pi = 6.2831855f;      // Hz = (rad/s) / two_pi, in single precision

// Entries (1-based) of record 1.  Entries 14 to 20 mean nothing to a run:
// another tool may leave anything there.  pemarch-archive writes the element
// count into entry 20 for the programs of before, which read it; nothing reads
// it now (the signature below says what the archive was made for).
enum GridEntry : int {
  marker = 1,  // integer part 1
  range_first = 2,
  range_last = 3,
  range_count = 4,  // km
  freq_first = 5,
  freq_last = 6,
  freq_count = 7,  // Hz
  depth_first = 8,
  depth_last = 9,
  depth_count = 10,  // m
  heading_first = 11,
  heading_last = 12,
  heading_count = 13,  // 1, or the one-degree cells
  element_count = 20,  // written by pemarch-archive, never read
};

// Entries of a data record besides those copied from record 1 (6..19).
enum DataEntry : int {
  written_marker = 1,  // 1.0; 0 in a record no run has written
  heading_deg = 2,     // as given, negative headings stay negative
  frequency_hz = 3,
  range_m = 4,  // the range at the end of the march
  source_depth_m = 5,
  elements = 20,
};

using Header = std::array<float, header_reals>;  // entry e is [e - 1]

inline float& entry(Header& header, int e) { return header[static_cast<std::size_t>(e - 1)]; }
inline float entry(const Header& header, int e) { return header[static_cast<std::size_t>(e - 1)]; }

inline long record_bytes(int n_elem) { return header_bytes + 8L * n_elem; }

// The integer part of a header entry, truncated toward zero.  An entry that is
// not a number or lies beyond the 4-byte range gives 0, which no axis accepts;
// the conversion must not raise the invalid-operation trap.
inline long integer_part(float value) {
  if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f) return 0;
  return static_cast<long>(value);
}

// Heading cells of record 1: 1 when entry 13 says 1, otherwise 360.
inline long heading_cells(const Header& grid) {
  return integer_part(entry(grid, heading_count)) == 1 ? 1 : heading_axis_cells;
}

// The cell of value v on an axis of n cells from a (cell 1) to b (cell n):
// floor((v - a) / step) + 1, the step (b - a) / (n - 1) formed first, in double.
// An axis whose step is zero or not a number has no cell for v: 0.
inline long axis_cell(double v, float a, float b, long n) {
  if (n == 1) return 1;
  if (!std::isfinite(v) || !std::isfinite(a) || !std::isfinite(b)) return 0;
  const double step =
      (static_cast<double>(b) - static_cast<double>(a)) / static_cast<double>(n - 1);
  if (step == 0.0) return 0;
  return trunc_to_int(std::floor((v - static_cast<double>(a)) / step) + 1.0);
}

// Relative distance from a cell edge within which a stored value may have
// been meant for the cell on the other side: a few single-precision roundings
// (a frequency is stored as the rounded angular frequency over two_pi, a range
// as the rounded sum of the steps).
inline constexpr double edge_tolerance = 0x1p-20;

// The cells of the values just below and just above v, edge_tolerance away:
// the same cell unless v lies within rounding of a cell edge.
inline std::array<long, 2> cells_around(double v, float a, float b, long n) {
  const double margin = std::fabs(v) * edge_tolerance;
  return {axis_cell(v - margin, a, b, n), axis_cell(v + margin, a, b, n)};
}

// Headings fall into one-degree cells from 0 degrees, negative headings
// counted from 360; a heading axis of one cell takes every heading.
inline long heading_cell(double heading, long n_heading) {
  if (n_heading == 1) return 1;
  if (!std::isfinite(heading)) return 0;
  if (heading < 0.0) heading += 360.0;
  return trunc_to_int(std::floor(heading) + 1.0);
}

// Record 1 + range_cell + n_range ((depth_cell - 1) + n_depth ((freq_cell - 1)
// + n_freq (heading_cell - 1))).  False when the record would lie beyond what
// a file offset can address with records of `bytes_per_record` bytes.
inline bool record_number(long range_cell, long freq_cell, long depth_cell, long head_cell,
                          long n_range, long n_freq, long n_depth, long bytes_per_record,
                          std::int64_t& record) {
  std::int64_t n = head_cell - 1;
  bool overflow = __builtin_mul_overflow(n, static_cast<std::int64_t>(n_freq), &n);
  overflow = overflow || __builtin_add_overflow(n, freq_cell - 1, &n);
  overflow = overflow || __builtin_mul_overflow(n, static_cast<std::int64_t>(n_depth), &n);
  overflow = overflow || __builtin_add_overflow(n, depth_cell - 1, &n);
  overflow = overflow || __builtin_mul_overflow(n, static_cast<std::int64_t>(n_range), &n);
  overflow = overflow || __builtin_add_overflow(n, range_cell, &n);
  // Record n starts at byte (n - 1) x bytes_per_record, which must fit a file offset.
  std::int64_t offset = 0;
  overflow =
      overflow || __builtin_mul_overflow(n, static_cast<std::int64_t>(bytes_per_record), &offset);
  record = n + 1;
  return !overflow;
}

// The cells (range, frequency, depth, heading) of data record `record`.
inline std::array<long, 4> cells_of(std::int64_t record, long n_range, long n_freq, long n_depth) {
  std::int64_t k = record - 2;
  const long range = static_cast<long>(k % n_range) + 1;
  k /= n_range;
  const long depth = static_cast<long>(k % n_depth) + 1;
  k /= n_depth;
  const long freq = static_cast<long>(k % n_freq) + 1;
  k /= n_freq;
  return {range, freq, depth, static_cast<long>(k) + 1};
}

// Data records after record 1 for the given counts, or nullopt when a count
// is below 1 or the archive would be larger than a file offset can address
// with records of `bytes_per_record` bytes.
inline std::optional<std::int64_t> data_record_count(long n_range, long n_freq, long n_depth,
                                                     long n_heading, long bytes_per_record) {
  std::int64_t records = 1;
  for (long count : {n_range, n_freq, n_depth, n_heading})
    if (count < 1 || __builtin_mul_overflow(records, static_cast<std::int64_t>(count), &records))
      return std::nullopt;
  std::int64_t with_grid = 0, bytes = 0;
  if (__builtin_add_overflow(records, 1, &with_grid) ||
      __builtin_mul_overflow(with_grid, static_cast<std::int64_t>(bytes_per_record), &bytes))
    return std::nullopt;
  return records;
}

// The data records that the axes of record 1 define, for records of
// `bytes_per_record` bytes (nullopt as data_record_count).
inline std::optional<std::int64_t> data_record_count(const Header& grid, long bytes_per_record) {
  return data_record_count(
      integer_part(entry(grid, range_count)), integer_part(entry(grid, freq_count)),
      integer_part(entry(grid, depth_count)), heading_cells(grid), bytes_per_record);
}

// ---- The signature of pemarch-archive in record 1 ----
//
// Record 1 holds 8 n_elem bytes after its 80-byte header block that no run
// reads or writes.  pemarch-archive create writes its signature at their start
// (n_elem >= 2): a magic text, the element count the archive was made for, and
// a checksum of the 92 bytes before it (header, magic and count), so that the
// mark cannot occur by chance and a header changed since by another tool voids
// it.  An archive without a valid signature is known by its size alone.

inline constexpr std::array<char, 8> signature_magic = {'P', 'E', 'M', 'A', 'R', 'C', 'H', '\x01'};
inline constexpr long signature_bytes = 16;  // magic, count (int32), checksum (uint32)
inline constexpr long signed_bytes = header_bytes + signature_bytes;  // what a reader needs
inline constexpr int min_signed_elements = 2;  // 8 n_elem bytes hold the 16

// 32-bit FNV-1a of `bytes`.
inline std::uint32_t signature_checksum(std::span<const std::byte> bytes) {
  std::uint32_t hash = 2166136261u;
  for (std::byte b : bytes) {
    hash ^= static_cast<std::uint32_t>(b);
    hash *= 16777619u;
  }
  return hash;
}

// Writes the signature for `n_elem` elements after the header block of
// `record1` (the first signed_bytes of record 1, the header already in place).
inline void write_signature(std::span<std::byte, signed_bytes> record1, int n_elem) {
  std::byte* mark = record1.data() + header_bytes;
  std::memcpy(mark, signature_magic.data(), signature_magic.size());
  const std::int32_t count = n_elem;
  std::memcpy(mark + 8, &count, 4);
  const std::uint32_t sum = signature_checksum(record1.first(header_bytes + 12));
  std::memcpy(mark + 12, &sum, 4);
}

// The element count the signature in the first signed_bytes of a file gives,
// or nothing when they hold no valid signature.
inline std::optional<int> signed_element_count(std::span<const std::byte, signed_bytes> first) {
  const std::byte* mark = first.data() + header_bytes;
  if (std::memcmp(mark, signature_magic.data(), signature_magic.size()) != 0) return std::nullopt;
  std::int32_t count = 0;
  std::uint32_t sum = 0;
  std::memcpy(&count, mark + 8, 4);
  std::memcpy(&sum, mark + 12, 4);
  if (sum != signature_checksum(first.first(header_bytes + 12))) return std::nullopt;
  if (count < min_signed_elements || count > max_elements) return std::nullopt;
  return count;
}

}  // namespace pemarch::archive_layout
