// The two results-archive files as the archive tool sees them.
//
// The archive is a direct-access file of fixed records of 80 + 8 x n_elem bytes
// (20 single-precision reals, then n_elem complexes, real part first), little
// endian.  Record 1 begins with the grid definition: entry 1 the marker 1.0,
// entries 2..4, 5..7 and 8..10 the range (km), frequency (Hz) and source-depth
// (m) axes as first cell, last cell and count, entries 11..13 the heading axis
// (13 = 1, or 360 one-degree cells).  Records 2 and up hold one cell each, range
// varying fastest, then source depth, then frequency, then heading; a record
// whose entry 1 is still zero has not been written.
//
// The fallback file holds unformatted records: a 4-byte length L, L bytes of
// data (the same 20 reals and n_elem complexes) and L again.
//
// Every problem with a file or an argument is thrown as a ToolError, which the
// tool's main turns into one line on stderr and its exit status.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace archive_tool {

inline constexpr int status_bad_file = 1;
inline constexpr int status_usage = 2;
inline constexpr int max_elements = 100;
inline constexpr int header_reals = 20;
inline constexpr long header_bytes = 4L * header_reals;

struct ToolError {
  int status;
  std::string message;
};

using Header = std::array<float, header_reals>;  // entry e is [e - 1]

inline long record_bytes(int n_elem) { return header_bytes + 8L * n_elem; }

// The shortest text that reads back as the same single-precision value.
std::string real_text(float value);

// One axis of the cell grid: cell 1 at `first`, cell `count` at `last`.
struct Axis {
  float first = 0;
  float last = 0;
  long count = 1;
};

// What `create` makes.
struct ArchiveLayout {
  int n_elem = 0;
  Axis range, freq, depth;
  long headings = 1;  // 1 or 360
};

// Records after record 1 for the given counts, or nullopt when the archive
// would be larger than a file offset can address with records of
// `bytes_per_record` bytes.
std::optional<std::int64_t> data_record_count(long n_range, long n_freq, long n_depth,
                                              long n_heading, long bytes_per_record);

// Writes a new archive: record 1 with the grid definition, every data record
// zero.  Refuses an existing file unless `force`.
void create_archive(const std::string& path, const ArchiveLayout& layout, bool force);

// One record of either file: its header block and its pressures.
struct Record {
  std::int64_t number = 0;  // record number in its file (1-based)
  Header header{};
  std::vector<std::complex<float>> pressures;
};

// An opened archive, checked against its grid definition.
class Archive {
 public:
  // Opens `path` and reads record 1.  With `n_elem` the file length must be
  // exactly the records of that many elements that the axes need; without it
  // the element count is derived from the file length and the axes.
  Archive(const std::string& path, std::optional<int> n_elem);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const Header& header() const { return header_; }
  int n_elem() const { return n_elem_; }
  long n_range() const { return n_range_; }
  long n_freq() const { return n_freq_; }
  long n_depth() const { return n_depth_; }
  long n_heading() const { return n_heading_; }
  std::int64_t data_records() const { return data_records_; }

  // Calls `visit` for every data record that has been written, in record order.
  template <class Visit>
  void for_each_written(Visit visit);

  // The cells (range, frequency, depth, heading) that record n addresses.
  std::array<long, 4> cells_of(std::int64_t record) const;

 private:
  bool read_block(std::int64_t first_record, std::int64_t count, std::vector<char>& bytes);

  int fd_ = -1;
  std::string path_;
  Header header_{};
  int n_elem_ = 0;
  long n_range_ = 0, n_freq_ = 0, n_depth_ = 0, n_heading_ = 0;
  std::int64_t data_records_ = 0;
};

// Reads every record of a fallback file, after checking the whole file: every
// record complete, its two length fields equal, and all of one element count
// (`n_elem` when given, otherwise that of the first record).
std::vector<Record> read_fallback(const std::string& path, std::optional<int> n_elem,
                                  int& elements_found);

// Record `bytes` (80 + 8 n bytes) as a header and n pressures.
Record decode_record(std::int64_t number, const char* bytes, int n_elem);

template <class Visit>
void Archive::for_each_written(Visit visit) {
  constexpr std::int64_t block_records = 1024;
  std::vector<char> bytes;
  for (std::int64_t first = 2; first <= data_records_ + 1; first += block_records) {
    const std::int64_t count = std::min(block_records, data_records_ + 2 - first);
    if (!read_block(first, count, bytes))
      throw ToolError{status_bad_file, path_ + ": cannot read record " + std::to_string(first)};
    for (std::int64_t k = 0; k < count; ++k) {
      const char* record = bytes.data() + k * record_bytes(n_elem_);
      float marker;
      std::memcpy(&marker, record, sizeof marker);
      if (marker != 0.0f) visit(decode_record(first + k, record, n_elem_));
    }
  }
}

}  // namespace archive_tool
