// Creating, checking and reading the results archive and its fallback file.
#include "archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "output/archive_tears.h"

namespace archive_tool {

namespace {

// The text is copied into a string at once, because strerror may return a shared buffer that a
// later call overwrites.
std::string system_message(int error) { return std::strerror(error); }

// Runs a positioned transfer (pread or pwrite) to its end, across short
// transfers and interruptions.
template <class Byte, class Transfer>
bool transfer_all(Transfer transfer, int fd, Byte* data, std::int64_t size, std::int64_t offset) {
  // A size of zero succeeds without any system call. After a short transfer, data, size and offset
  // move together, so the next call goes on exactly where the last one stopped.
  while (size > 0) {
    ssize_t n = transfer(fd, data, static_cast<std::size_t>(size), offset);
    if (n < 0 && errno == EINTR) continue;
    // Zero stops the loop as well as an error: pread gives it at the end of the file, and trying
    // again would never finish. A read that runs past the end is therefore a failure here, which
    // is why read_records clips its length first.
    if (n <= 0) return false;
    data += n;
    size -= n;
    offset += n;
  }
  return true;
}

bool pread_all(int fd, char* data, std::int64_t size, std::int64_t offset) {
  return transfer_all(::pread, fd, data, size, offset);
}

using layout::integer_part;

// An existing file opened for reading, with its length and identity.
int open_regular(const std::string& path, std::int64_t& size,
                 std::pair<std::uint64_t, std::uint64_t>* identity = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ToolError{status_bad_file, path + ": cannot open: " + system_message(errno)};
  struct stat info {};
  // Only a regular file has an st_size that the length checks and positioned reads below can rely
  // on, so a directory, pipe or device is refused.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw ToolError{status_bad_file, path + ": not a regular file"};
  }
  size = info.st_size;
  // Device and inode together name the file itself, so two paths to one file compare equal.
  if (identity) *identity = {info.st_dev, info.st_ino};
  return fd;
}

[[noreturn]] void bad_file(const std::string& path, const std::string& what) {
  throw ToolError{status_bad_file, path + ": " + what};
}

// Closes the descriptor when the reader leaves, by return or by error.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

bool write_at(int fd, const char* data, std::int64_t size, std::int64_t offset) {
  return transfer_all(::pwrite, fd, data, size, offset);
}

std::string real_text(float value) {
  // Both forms keep the fewest digits that read back as the same value; the
  // fixed form unless it is much longer (very large or very small values).
  char fixed[64], scientific[32];
  // Without a precision argument to_chars writes the shortest digits that read back as the same
  // float.
  const auto fixed_end =
      std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed);
  const auto sci_end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                     std::chars_format::scientific);
  // Fixed form may be up to three characters longer than scientific. 10000000 takes 8 characters
  // against 5 for 1e+07 and stays fixed, while 100000000 takes 9 against 5 and becomes 1e+08.
  if (fixed_end.ec == std::errc() && fixed_end.ptr - fixed <= sci_end.ptr - scientific + 3)
    return std::string(fixed, fixed_end.ptr);
  return std::string(scientific, sci_end.ptr);
}

// For 5 values from 0 to 40 the step is 10, so the axis is stored as -5 to 35: cell 1 starts at -5
// and holds 0 in its middle, cell 5 starts at 35 and holds 40. The arithmetic is done in double
// and rounded to float once, at the end.
Axis centred_axis(float first_value, float last_value, long count) {
  // A single value has no spacing to halve, and the division below would be by zero.
  if (count == 1) return {first_value, last_value, 1};
  const double step =
      (static_cast<double>(last_value) - first_value) / static_cast<double>(count - 1);
  return {static_cast<float>(first_value - step / 2), static_cast<float>(last_value - step / 2),
          count};
}

void create_archive(const std::string& path, const ArchiveLayout& archive, bool force) {
  const long bytes = record_bytes(archive.n_elem);
  const auto data = layout::data_record_count(archive.range.count, archive.freq.count,
                                              archive.depth.count, archive.headings, bytes);
  // The size is checked before the file is opened, so axes that are too large leave an existing
  // file as it was, even with force.
  if (!data) throw ToolError{status_usage, "the axes need more records than a file can address"};
  // One record more than the data needs, for record 1. With 60 data records of 6 elements each
  // record is 128 bytes, and the file is 61 * 128 = 7808 bytes long.
  const std::int64_t total = (*data + 1) * bytes;

  // Entries not set below stay zero.
  Header header{};
  layout::entry(header, layout::marker) = 1.0f;
  const Axis* axes[3] = {&archive.range, &archive.freq, &archive.depth};
  const int firsts[3] = {layout::range_first, layout::freq_first, layout::depth_first};
  for (int k = 0; k < 3; ++k) {
    layout::entry(header, firsts[k]) = axes[k]->first;
    layout::entry(header, firsts[k] + 1) = axes[k]->last;
    layout::entry(header, firsts[k] + 2) = static_cast<float>(axes[k]->count);
  }
  layout::entry(header, layout::heading_first) = 0.0f;
  layout::entry(header, layout::heading_last) = archive.headings == 1 ? 0.0f : 359.0f;
  layout::entry(header, layout::heading_count) = static_cast<float>(archive.headings);
  layout::entry(header, layout::element_count) = static_cast<float>(archive.n_elem);

  // O_EXCL makes the existence test and the creation one step, so a file that appears in between
  // is not overwritten.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) throw ToolError{status_bad_file, path + ": exists (--force replaces it)"};
    throw ToolError{status_bad_file, path + ": cannot create: " + system_message(errno)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw ToolError{status_bad_file, path + ": not a regular file"};
  }
  // Record 1, then the data records as the zero bytes of the extended file.
  std::vector<char> first(static_cast<std::size_t>(bytes), 0);
  std::memcpy(first.data(), header.data(), header_bytes);
  // The signature that tells a run the archive's element count, where record
  // 1 has room for it.
  if (archive.n_elem >= layout::min_signed_elements)
    layout::write_signature(
        std::as_writable_bytes(std::span(first)).first<layout::signed_bytes>(), archive.n_elem);
  // ftruncate extends the file with zero bytes, so every data record starts with entry 1 zero,
  // which is what marks it as not written.
  bool ok = write_at(fd, first.data(), bytes, 0) && ::ftruncate(fd, total) == 0;
  // errno is saved before close, which may change it.
  int error = errno;
  // close can report a write error that was delayed until then, so it counts as a failure; an
  // earlier error keeps its own message.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // A partly made archive is removed, so that no later run takes it for a usable one.
  if (!ok) {
    ::unlink(path.c_str());
    throw ToolError{status_bad_file, path + ": cannot write " + std::to_string(total) +
                                         " bytes: " + system_message(error)};
  }
}

Archive::Archive(const std::string& path, std::optional<int> n_elem) : path_(path) {
  std::int64_t size = 0;
  fd_ = open_regular(path, size, &identity_);
  if (size < header_bytes) bad_file(path, std::to_string(size) + " bytes, too short for record 1");
  if (!pread_all(fd_, reinterpret_cast<char*>(header_.data()), header_bytes, 0))
    bad_file(path, "cannot read record 1");
  if (integer_part(header_[0]) != 1)
    bad_file(path,
             "record 1 has no grid definition (entry 1 is " + real_text(header_[0]) + ", not 1)");
  const char* names[3] = {"range", "frequency", "depth"};
  long* counts[3] = {&n_range_, &n_freq_, &n_depth_};
  // Each axis takes three entries, first, last and count, so the counts lie at indexes 3, 6 and 9
  // of the zero-based header.
  for (int k = 0; k < 3; ++k) {
    *counts[k] = integer_part(header_[3 + 3 * k]);
    if (*counts[k] < 1)
      bad_file(path, std::string("record 1 gives the ") + names[k] + " axis " +
                         real_text(header_[3 + 3 * k]) + " cells");
  }
  n_heading_ = layout::heading_cells(header_);
  // The length is fixed at opening: read_records gives zeros beyond it even if the file grows
  // later.
  size_ = size;

  // The element count: given, told by the signature of create, or by the
  // file length.  Entry 20 of record 1 is not read: another tool may have
  // left anything there.
  std::optional<int> count = n_elem;
  std::optional<int> signed_count;
  // A file too short to hold a signature is not an error here; its count must come from the caller
  // or from the tests below.
  if (size >= layout::signed_bytes) {
    std::array<std::byte, layout::signed_bytes> first{};
    if (!pread_all(fd_, reinterpret_cast<char*>(first.data()), layout::signed_bytes, 0))
      bad_file(path, "cannot read record 1");
    signed_count = layout::signed_element_count(first);
  }
  // A signature settles the count. A count from the caller may only agree with it.
  if (signed_count) {
    if (count && *count != *signed_count)
      bad_file(path, "made for " + std::to_string(*signed_count) +
                         " elements (its signature in record 1), not " + std::to_string(*count));
    count = signed_count;
  }
  // Tried only while no count is known. With 60 data records, a file of 7808 bytes fits 6 elements
  // (61 * 128), but not 5 (61 * 120 = 7320) or 7 (61 * 136 = 8296).
  for (int m = 0; !count && m <= max_elements; ++m) {
    const auto data = layout::data_record_count(header_, record_bytes(m));
    if (data && size == (*data + 1) * record_bytes(m)) count = m;
  }
  if (!count) count = count_of_last_record(size);
  if (!count)
    bad_file(path, std::to_string(size) +
                       " bytes fit no element count 0..100 for its axes (give --elements)");

  n_elem_ = *count;
  const long bytes = record_bytes(n_elem_);
  const auto data = layout::data_record_count(header_, bytes);
  if (!data) bad_file(path, "its axes need more records than a file can address");
  data_records_ = *data;
  const std::string records_of = " records of " + std::to_string(n_elem_) + " elements";
  // Only a count from the caller or the signature can get here with too long a file, since the two
  // searches above accept no length beyond the axes.
  if (size > (*data + 1) * bytes) {
    if (size % bytes != 0)
      bad_file(path, std::to_string(size) + " bytes is not a whole number of " +
                         std::to_string(bytes) + "-byte records (" + std::to_string(n_elem_) +
                         " elements)");
    bad_file(path, "holds " + std::to_string(size / bytes) + records_of + ", its axes need " +
                       std::to_string(*data + 1) + " (wrong --elements?)");
  }
  // A file shorter than its axes: the records beyond its end are empty, but
  // one that the end cuts through is damaged.
  if (size >= bytes && size % bytes != 0)
    bad_file(path, "ends inside record " + std::to_string(size / bytes + 1) + " (" +
                       std::to_string(size) + " bytes," + records_of + ")");
  // Record 1 is not counted: 1280 bytes of 128-byte records hold 9 data records. A file shorter
  // than one record has only its header block and holds none.
  records_in_file_ = size >= bytes ? size / bytes - 1 : 0;
}

// A file shorter than its axes that a run extended ends with the whole data
// record it wrote, whose entry 20 is its element count: the one count that
// fits so, if there is one.
std::optional<int> Archive::count_of_last_record(std::int64_t size) const {
  std::optional<int> found;
  for (int m = 0; m <= max_elements; ++m) {
    const long bytes = record_bytes(m);
    const auto data = layout::data_record_count(header_, bytes);
    // A candidate must divide the file into whole records, with at least one data record after
    // record 1 and no more than the axes allow. 1280 bytes pass the division for 6 elements (10
    // records of 128) and for 10 (8 of 160), so the last record has to decide.
    if (!data || size % bytes != 0 || size / bytes < 2 || size / bytes > *data + 1) continue;
    Header last{};
    // A last record that cannot be read only rules out this candidate; the search goes on.
    if (!pread_all(fd_, reinterpret_cast<char*>(last.data()), header_bytes, size - bytes)) continue;
    if (layout::entry(last, layout::written_marker) == 1.0f &&
        layout::entry(last, layout::elements) == static_cast<float>(m)) {
      if (found) return std::nullopt;  // two counts fit: the file cannot tell
      found = m;
    }
  }
  return found;
}

Archive::~Archive() {
  if (fd_ >= 0) ::close(fd_);
}

void Archive::read_records(std::int64_t first, std::int64_t count, std::vector<char>& bytes) const {
  const std::int64_t length = record_bytes(n_elem_);
  // The buffer is cleared even when it is reused, so records beyond the end of the file read as
  // zeros and not as bytes of an earlier block.
  bytes.assign(static_cast<std::size_t>(count * length), 0);
  const std::int64_t from = (first - 1) * length;
  // Only the part inside the file is read. With 1280 bytes and 128-byte records, first 9 and count
  // 4 start at byte 1024: 256 bytes are read, and records 11 and 12 stay zero. A start beyond the
  // end gives zero, not a negative length.
  const std::int64_t inside = std::min(count * length, std::max<std::int64_t>(size_ - from, 0));
  if (inside > 0 && !pread_all(fd_, bytes.data(), inside, from))
    bad_file(path_, "cannot read record " + std::to_string(first));
}

// The caller must supply header_bytes + 8 * n_elem bytes. They are copied with memcpy, so the
// buffer need not be aligned for floats.
Record decode_record(std::int64_t number, const char* bytes, int n_elem) {
  Record record;
  record.number = number;
  std::memcpy(record.header.data(), bytes, header_bytes);
  record.pressures.resize(static_cast<std::size_t>(n_elem));
  if (n_elem > 0)
    std::memcpy(record.pressures.data(), bytes + header_bytes,
                8 * static_cast<std::size_t>(n_elem));
  return record;
}

namespace {

// The length of the fallback record at byte `at` of a file of `size` bytes,
// the record checked whole.
std::int32_t fallback_record_length(int fd, const std::string& path, std::int64_t size,
                                    std::int64_t number, std::int64_t at) {
  const std::string where =
      path + ": record " + std::to_string(number) + " at byte " + std::to_string(at);
  std::int32_t length = 0, trailer = 0;
  if (size - at < 4 || !pread_all(fd, reinterpret_cast<char*>(&length), 4, at))
    throw ToolError{status_bad_file, where + ": truncated length field"};
  // The length is checked before it is used in any offset, so a negative or huge value from a
  // damaged file goes no further.
  if (!layout::fallback_length(length))
    throw ToolError{status_bad_file, where + ": length " + std::to_string(length) +
                                         " is not 20 reals and 0..100 complexes"};
  // The 8 bytes are the two length fields: a record of 6 elements has length 128 and needs 136
  // bytes from its start.
  if (size - at - 8 < static_cast<std::int64_t>(length))
    throw ToolError{status_bad_file, where + ": truncated record"};
  if (!pread_all(fd, reinterpret_cast<char*>(&trailer), 4, at + 4 + length))
    throw ToolError{status_bad_file, where + ": cannot read"};
  if (trailer != length)
    throw ToolError{status_bad_file, where + ": length fields disagree (" + std::to_string(length) +
                                         " and " + std::to_string(trailer) + ")"};
  return length;
}

// Expects a length that fallback_record_length has accepted; 128 gives (128 - 80) / 8 = 6.
int elements_of(std::int32_t length) { return static_cast<int>((length - header_bytes) / 8); }

std::string records_text(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

FallbackFile::FallbackFile(const std::string& path, std::optional<int> n_elem) : path_(path) {
  fd_ = open_regular(path, size_);
  // The destructor does not run when a constructor throws, so the descriptor is closed here before
  // the error goes on.
  try {
    std::optional<int> count = n_elem;
    std::int64_t number = 1;
    // An empty file is accepted: the loop does not run, and the count is the caller's or 0.
    for (std::int64_t at = 0; at < size_; ++number) {
      const std::int32_t length = fallback_record_length(fd_, path, size_, number, at);
      const int m = elements_of(length);
      if (!count) count = m;  // the first record's count
      if (m == *count) {
        ++records_;
      } else {
        ++others_[m];
      }
      at += 8 + static_cast<std::int64_t>(length);
    }
    n_elem_ = count.value_or(0);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

FallbackFile::~FallbackFile() { ::close(fd_); }

std::optional<std::string> FallbackFile::skipped() const {
  if (others_.empty()) return std::nullopt;
  std::int64_t skipped = 0;
  std::string counts;
  std::size_t k = 0;
  for (const auto& [m, records] : others_) {
    skipped += records;
    // The map keeps the counts in ascending order, and the separator depends on the position: 3, 4
    // and 7 become "3, 4 and 7".
    counts += (k == 0 ? "" : k + 1 == others_.size() ? " and " : ", ") + std::to_string(m);
    ++k;
  }
  return path_ + ": " + records_text(records_) + " of element count " + std::to_string(n_elem_) +
         " read, " + records_text(skipped) + " of element count" +
         (others_.size() == 1 ? " " : "s ") + counts + " skipped";
}

// Relies on the constructor having checked every record up to size_, so only the leading length is
// read again to find the next one.
void FallbackFile::for_each(const std::function<void(const Record&)>& visit) const {
  std::vector<char> data;
  std::int64_t number = 1;
  for (std::int64_t at = 0; at < size_; ++number) {
    std::int32_t length = 0;
    if (!pread_all(fd_, reinterpret_cast<char*>(&length), 4, at))
      bad_file(path_, "cannot read record " + std::to_string(number));
    // Records of another count are stepped over but still numbered: if record 2 is skipped, visit
    // sees numbers 1 and 3.
    if (elements_of(length) == n_elem_) {
      data.resize(static_cast<std::size_t>(length));
      if (!pread_all(fd_, data.data(), length, at + 4))
        bad_file(path_, "cannot read record " + std::to_string(number));
      visit(decode_record(number, data.data(), n_elem_));
    }
    at += 8 + static_cast<std::int64_t>(length);
  }
}

}  // namespace archive_tool
