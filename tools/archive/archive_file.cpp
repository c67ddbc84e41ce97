// Creating, checking and reading the results archive and its fallback file.
#include "archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace archive_tool {

namespace {

std::string system_message(int error) { return std::strerror(error); }

// Runs a positioned transfer (pread or pwrite) to its end, across short
// transfers and interruptions.
template <class Byte, class Transfer>
bool transfer_all(Transfer transfer, int fd, Byte* data, std::int64_t size, std::int64_t offset) {
  while (size > 0) {
    ssize_t n = transfer(fd, data, static_cast<std::size_t>(size), offset);
    if (n < 0 && errno == EINTR) continue;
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

bool pwrite_all(int fd, const char* data, std::int64_t size, std::int64_t offset) {
  return transfer_all(::pwrite, fd, data, size, offset);
}

// The integer part of a header entry, truncated toward zero; 0 for entries
// that are not numbers or lie beyond the 4-byte range.
long integer_part(float entry) {
  if (!std::isfinite(entry) || std::fabs(entry) >= 2147483648.0f) return 0;
  return static_cast<long>(entry);
}

// An existing file opened for reading, with its length.
int open_regular(const std::string& path, std::int64_t& size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ToolError{status_bad_file, path + ": cannot open: " + system_message(errno)};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw ToolError{status_bad_file, path + ": not a regular file"};
  }
  size = info.st_size;
  return fd;
}

// Closes the descriptor when the reader leaves, by return or by error.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

}  // namespace

std::string real_text(float value) {
  // Both forms keep the fewest digits that read back as the same value; the
  // fixed form unless it is much longer (very large or very small values).
  char fixed[64], scientific[32];
  const auto fixed_end =
      std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed);
  const auto sci_end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                     std::chars_format::scientific);
  if (fixed_end.ec == std::errc() && fixed_end.ptr - fixed <= sci_end.ptr - scientific + 3)
    return std::string(fixed, fixed_end.ptr);
  return std::string(scientific, sci_end.ptr);
}

std::optional<std::int64_t> data_record_count(long n_range, long n_freq, long n_depth,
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

void create_archive(const std::string& path, const ArchiveLayout& layout, bool force) {
  const long bytes = record_bytes(layout.n_elem);
  const auto data = data_record_count(layout.range.count, layout.freq.count, layout.depth.count,
                                      layout.headings, bytes);
  if (!data) throw ToolError{status_usage, "the axes need more records than a file can address"};
  const std::int64_t total = (*data + 1) * bytes;

  Header header{};
  header[0] = 1.0f;
  const Axis* axes[3] = {&layout.range, &layout.freq, &layout.depth};
  for (int k = 0; k < 3; ++k) {
    header[1 + 3 * k] = axes[k]->first;
    header[2 + 3 * k] = axes[k]->last;
    header[3 + 3 * k] = static_cast<float>(axes[k]->count);
  }
  header[10] = 0.0f;
  header[11] = layout.headings == 1 ? 0.0f : 359.0f;
  header[12] = static_cast<float>(layout.headings);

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
  bool ok = pwrite_all(fd, first.data(), bytes, 0) && ::ftruncate(fd, total) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    throw ToolError{status_bad_file, path + ": cannot write " + std::to_string(total) +
                                         " bytes: " + system_message(error)};
  }
}

Archive::Archive(const std::string& path, std::optional<int> n_elem) : path_(path) {
  std::int64_t size = 0;
  fd_ = open_regular(path, size);
  if (size < header_bytes)
    throw ToolError{status_bad_file,
                    path + ": " + std::to_string(size) + " bytes, too short for record 1"};
  if (!pread_all(fd_, reinterpret_cast<char*>(header_.data()), header_bytes, 0))
    throw ToolError{status_bad_file, path + ": cannot read record 1"};
  if (integer_part(header_[0]) != 1)
    throw ToolError{status_bad_file, path + ": record 1 has no grid definition (entry 1 is " +
                                         real_text(header_[0]) + ", not 1)"};
  const char* names[3] = {"range", "frequency", "depth"};
  long* counts[3] = {&n_range_, &n_freq_, &n_depth_};
  for (int k = 0; k < 3; ++k) {
    *counts[k] = integer_part(header_[3 + 3 * k]);
    if (*counts[k] < 1)
      throw ToolError{status_bad_file, path + ": record 1 gives the " + names[k] + " axis " +
                                           real_text(header_[3 + 3 * k]) + " cells"};
  }
  n_heading_ = integer_part(header_[12]) == 1 ? 1 : 360;

  if (n_elem) {
    const long bytes = record_bytes(*n_elem);
    const auto data = data_record_count(n_range_, n_freq_, n_depth_, n_heading_, bytes);
    if (!data)
      throw ToolError{status_bad_file,
                      path + ": its axes need more records than a file can address"};
    if (size % bytes != 0)
      throw ToolError{status_bad_file, path + ": " + std::to_string(size) +
                                           " bytes is not a whole number of " +
                                           std::to_string(bytes) + "-byte records (" +
                                           std::to_string(*n_elem) + " elements)"};
    if (size / bytes != *data + 1)
      throw ToolError{status_bad_file, path + ": holds " + std::to_string(size / bytes) +
                                           " records of " + std::to_string(*n_elem) +
                                           " elements, its axes need " + std::to_string(*data + 1) +
                                           " (wrong --elements?)"};
    n_elem_ = *n_elem;
    data_records_ = *data;
    return;
  }
  // The axes fix the number of records, so the file length fixes their size.
  for (int n = 0; n <= max_elements; ++n) {
    const auto data = data_record_count(n_range_, n_freq_, n_depth_, n_heading_, record_bytes(n));
    if (data && size == (*data + 1) * record_bytes(n)) {
      n_elem_ = n;
      data_records_ = *data;
      return;
    }
  }
  throw ToolError{status_bad_file, path + ": " + std::to_string(size) +
                                       " bytes fit no element count 0..100 for its axes"};
}

Archive::~Archive() {
  if (fd_ >= 0) ::close(fd_);
}

std::array<long, 4> Archive::cells_of(std::int64_t record) const {
  std::int64_t k = record - 2;
  const long range = static_cast<long>(k % n_range_) + 1;
  k /= n_range_;
  const long depth = static_cast<long>(k % n_depth_) + 1;
  k /= n_depth_;
  const long freq = static_cast<long>(k % n_freq_) + 1;
  k /= n_freq_;
  return {range, freq, depth, static_cast<long>(k) + 1};
}

bool Archive::read_block(std::int64_t first_record, std::int64_t count, std::vector<char>& bytes) {
  const std::int64_t length = record_bytes(n_elem_);
  bytes.resize(static_cast<std::size_t>(count * length));
  return pread_all(fd_, bytes.data(), count * length, (first_record - 1) * length);
}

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

std::vector<Record> read_fallback(const std::string& path, std::optional<int> n_elem,
                                  int& elements_found) {
  std::int64_t size = 0;
  FileCloser file{open_regular(path, size)};
  std::int64_t expected = n_elem ? record_bytes(*n_elem) : -1;
  std::vector<Record> records;
  std::vector<char> data;
  for (std::int64_t at = 0; at < size;) {
    const std::string where =
        path + ": record " + std::to_string(records.size() + 1) + " at byte " + std::to_string(at);
    std::int32_t length = 0, trailer = 0;
    if (size - at < 4 || !pread_all(file.fd, reinterpret_cast<char*>(&length), 4, at))
      throw ToolError{status_bad_file, where + ": truncated length field"};
    if (expected < 0) {
      // The first record fixes the element count of the file.
      if (length < header_bytes || (length - header_bytes) % 8 != 0 ||
          (length - header_bytes) / 8 > max_elements)
        throw ToolError{status_bad_file, where + ": length " + std::to_string(length) +
                                             " is not 20 reals and 0..100 complexes"};
      expected = length;
    } else if (length != expected) {
      throw ToolError{status_bad_file, where + ": length " + std::to_string(length) +
                                           ", records of " +
                                           std::to_string((expected - header_bytes) / 8) +
                                           " elements have " + std::to_string(expected)};
    }
    if (size - at - 4 < static_cast<std::int64_t>(length) + 4)
      throw ToolError{status_bad_file, where + ": truncated record"};
    data.resize(static_cast<std::size_t>(length));
    if (!pread_all(file.fd, data.data(), length, at + 4) ||
        !pread_all(file.fd, reinterpret_cast<char*>(&trailer), 4, at + 4 + length))
      throw ToolError{status_bad_file, where + ": cannot read"};
    if (trailer != length)
      throw ToolError{status_bad_file, where + ": length fields disagree (" +
                                           std::to_string(length) + " and " +
                                           std::to_string(trailer) + ")"};
    const int n = static_cast<int>((length - header_bytes) / 8);
    records.push_back(decode_record(static_cast<std::int64_t>(records.size()) + 1, data.data(), n));
    at += 8 + static_cast<std::int64_t>(length);
  }
  elements_found = expected < 0 ? 0 : static_cast<int>((expected - header_bytes) / 8);
  return records;
}

}  // namespace archive_tool
