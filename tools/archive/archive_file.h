// The two results-archive files as the archive tool sees them.
//
// The archive's layout and cell rule are the program's own
// (output/archive_layout.h): fixed records of 80 + 8 x n_elem bytes, record 1
// the grid definition, records 2 and up one cell each; a record whose entry 1
// is still zero has not been written.  A file may be shorter than its axes
// (a sparse or header-only archive); the records beyond its end are empty.
//
// The fallback file holds unformatted records: a 4-byte length L, L bytes of
// data (the same 20 reals and n_elem complexes) and L again; L may differ
// from record to record.
//
// Every problem with a file or an argument is thrown as a ToolError, which the
// tool's main turns into one line on stderr and its exit status.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/archive_layout.h"

namespace archive_tool {

namespace layout = pemarch::archive_layout;

inline constexpr int status_bad_file = 1;
inline constexpr int status_usage = 2;
using layout::header_bytes;
using layout::max_elements;
using layout::record_bytes;
using Header = layout::Header;  // entry e is [e - 1]

struct ToolError {
  int status;
  std::string message;
};

// The shortest text that reads back as the same single-precision value.
std::string real_text(float value);

// One axis of the cell grid as record 1 stores it: cell 1 starts at `first`,
// cell `count` at `last`.
struct Axis {
  float first = 0;
  float last = 0;
  long count = 1;
};

// The axis whose cells are centred on `count` evenly spaced values from
// `first_value` to `last_value`: its edges lie half a cell below them, so that
// the rounding of a stored value never carries it into the neighbouring cell.
Axis centred_axis(float first_value, float last_value, long count);

// What `create` makes.
struct ArchiveLayout {
  int n_elem = 0;
  Axis range, freq, depth;
  long headings = 1;  // 1 or 360
};

// Writes a new archive: record 1 with the grid definition (entry 20 the
// element count, for programs of before) and, for two elements or more, the
// signature that tells the element count to runs and readers
// (archive_layout.h); every data record zero.  Refuses an existing file unless
// `force`.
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
  // Opens `path` and reads record 1.  The element count is `n_elem` when
  // given, else the one of the signature of create in record 1, else the one
  // for which the file holds exactly the records its axes need, else (a file
  // shorter than its axes) the one of the whole data record it ends with.
  // Entry 20 of record 1 is never read.  Refuses a count that disagrees with
  // the signature, a file longer than its axes, and one that ends inside a
  // data record.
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
  // Data records the file holds (the others lie beyond its end: empty).
  std::int64_t records_in_file() const { return records_in_file_; }
  const std::string& path() const { return path_; }
  // The file's device and inode.
  std::pair<std::uint64_t, std::uint64_t> identity() const { return identity_; }

  // Reads records first .. first + count - 1 into `bytes`, the records beyond
  // the end of the file as zeros.
  void read_records(std::int64_t first, std::int64_t count, std::vector<char>& bytes) const;

  // Calls `visit` for every data record that has been written, in record order.
  template <class Visit>
  void for_each_written(Visit visit);

  // The cells (range, frequency, depth, heading) that record n addresses.
  std::array<long, 4> cells_of(std::int64_t record) const {
    return layout::cells_of(record, n_range_, n_freq_, n_depth_);
  }

 private:
  std::optional<int> count_of_last_record(std::int64_t size) const;

  int fd_ = -1;
  std::string path_;
  std::pair<std::uint64_t, std::uint64_t> identity_{};
  Header header_{};
  int n_elem_ = 0;
  long n_range_ = 0, n_freq_ = 0, n_depth_ = 0, n_heading_ = 0;
  std::int64_t data_records_ = 0;
  std::int64_t records_in_file_ = 0;
  std::int64_t size_ = 0;
};

// Merges archives filled separately (one per machine, say) into a new
// archive `out`: record 1 of the first, and every record written in any of
// them.  Refuses inputs of different record 1 (entries 1..19) or element
// counts, a record written in two inputs with different bytes, and an `out`
// that is one of the inputs or exists (unless `force`).  `n_elem`, when
// given, is the element count of every input (for header-only inputs without
// it).  Nothing is written on a refusal, a failure or a stop: the merge takes
// the name `out` only when it is whole (new_file.h).
struct MergeCounts {
  std::int64_t written = 0;   // records written
  std::int64_t unmarked = 0;  // records of the inputs with entry 1 zero but other bytes set
};
MergeCounts merge_archives(const std::string& out, const std::vector<std::string>& inputs,
                           std::optional<int> n_elem, bool force);

// Cuts an archive or a fallback file (told apart by their first bytes) that
// ends inside a record back to its whole records: the archive to its last
// whole record, the fallback file without its torn record (whole records
// appended after it stay).  `n_elem` for an archive whose record 1 does not
// keep its element count.  Returns what it did, as lines for stdout; a whole
// file is left as it is.
std::string repair_file(const std::string& path, std::optional<int> n_elem);

// A fallback file, walked record by record by each record's own length
// fields: runs of different arrays append records of different element
// counts to one file, and the records of one count are read.
class FallbackFile {
 public:
  // Opens `path` and checks every record: whole, its two length fields
  // equal, its length 20 reals and 0..100 complexes.  The records read are
  // those of `n_elem` elements when given, else those of the first record's
  // count.
  FallbackFile(const std::string& path, std::optional<int> n_elem);
  ~FallbackFile();
  FallbackFile(const FallbackFile&) = delete;
  FallbackFile& operator=(const FallbackFile&) = delete;

  int n_elem() const { return n_elem_; }
  std::int64_t records() const { return records_; }  // of n_elem() elements
  // What was skipped, for one line on stderr ("FILE: 5 records of element
  // count 3 read, 1 record of element count 4 skipped"); nothing when every
  // record is of n_elem() elements.
  std::optional<std::string> skipped() const;

  // Calls `visit` for each record of n_elem() elements, in file order, one
  // record in memory at a time; a record's number is its place in the file.
  void for_each(const std::function<void(const Record&)>& visit) const;

 private:
  int fd_ = -1;
  std::string path_;
  std::int64_t size_ = 0;  // as walked: records appended since are not read
  int n_elem_ = 0;
  std::int64_t records_ = 0;
  std::map<int, std::int64_t> others_;  // records of other counts, by count
};

// Writes `size` bytes at `offset` of `fd`, across short writes; false when the
// system refuses.
bool write_at(int fd, const char* data, std::int64_t size, std::int64_t offset);

// Record `bytes` (80 + 8 n bytes) as a header and n pressures.
Record decode_record(std::int64_t number, const char* bytes, int n_elem);

template <class Visit>
void Archive::for_each_written(Visit visit) {
  constexpr std::int64_t block_records = 1024;
  std::vector<char> bytes;
  const std::int64_t end = records_in_file_ + 2;  // the records beyond are empty
  for (std::int64_t first = 2; first < end; first += block_records) {
    const std::int64_t count = std::min(block_records, end - first);
    read_records(first, count, bytes);
    for (std::int64_t k = 0; k < count; ++k) {
      const char* record = bytes.data() + k * record_bytes(n_elem_);
      float marker;
      std::memcpy(&marker, record, sizeof marker);
      if (marker != 0.0f) visit(decode_record(first + k, record, n_elem_));
    }
  }
}

}  // namespace archive_tool
