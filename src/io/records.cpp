// Unformatted sequential records and direct-access records.
#include "io/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "io/run_end.h"

namespace pemarch {

namespace {

// The data length of a record; a record longer than a 4-byte length can
// state is refused.
std::int32_t record_length(std::initializer_list<std::span<const std::byte>> pieces, int unit,
                           const std::string& file_name) {
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  if (total > static_cast<std::size_t>(INT32_MAX))
    fail_io(IoError::record_overflow, unit, file_name);
  return static_cast<std::int32_t>(total);
}

// Writes `size` bytes at `offset`; returns how many got into the file, all
// of them unless the system refused the rest.
std::size_t write_all(int fd, const void* data, std::size_t size, off_t offset) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Reads `size` bytes at `offset`; returns how many it got.
std::size_t read_all(int fd, void* data, std::size_t size, off_t offset) {
  char* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The file's size, or -1.
off_t file_size(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_size : -1;
}

}  // namespace

void write_unformatted(OutputUnit& unit, std::initializer_list<std::span<const std::byte>> pieces) {
  const std::int32_t length = record_length(pieces, unit.number(), unit.file_name());
  // Length, data pieces, length: one system call.  The usual records have a
  // piece or two and stay on the stack.
  constexpr std::size_t stack_pieces = 16;
  iovec on_stack[stack_pieces];
  std::vector<iovec> on_heap;
  iovec* list = on_stack;
  if (pieces.size() + 2 > stack_pieces) {
    on_heap.resize(pieces.size() + 2);
    list = on_heap.data();
  }
  int count = 0;
  list[count++] = {const_cast<std::int32_t*>(&length), sizeof length};
  for (const auto& piece : pieces)
    list[count++] = {const_cast<std::byte*>(piece.data()), piece.size()};
  list[count++] = {const_cast<std::int32_t*>(&length), sizeof length};
  unit.write_record(list, count);
}

void append_unformatted(const UnitFile& file, int unit,
                        std::initializer_list<std::span<const std::byte>> pieces) {
  const std::string& file_name = file.name;
  const std::int32_t length = record_length(pieces, unit, file_name);
  int fd = open_unit(file, unit, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC);
  if (fd < 0) fail_io(IoError::write_failed, unit, file_name);
  std::optional<WaitingOnUnit> waiting;  // a FIFO nobody reads
  if (writes_may_wait(fd)) waiting.emplace(unit, file_name);
  // The whole record in one write, so that appends of concurrent runs stay whole.
  std::vector<std::byte> record(sizeof length * 2 + static_cast<std::size_t>(length));
  std::memcpy(record.data(), &length, sizeof length);
  std::size_t at = sizeof length;
  for (const auto& piece : pieces) {
    if (!piece.empty()) std::memcpy(record.data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  std::memcpy(record.data() + at, &length, sizeof length);
  std::size_t done = 0;
  while (done < record.size()) {
    ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A record the system refused part of (a full device, the file-size
      // limit) is cut off again, so the file keeps its whole records only;
      // but only while it is still the last thing in the file.
      const off_t end = ::lseek(fd, 0, SEEK_CUR);
      if (done > 0 && end >= 0 && file_size(fd) == end) {
        int ignored = ::ftruncate(fd, end - static_cast<off_t>(done));
        (void)ignored;
      }
      ::close(fd);
      fail_io(IoError::write_failed, unit, file_name);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail_io(IoError::write_failed, unit, file_name);
}

DirectAccessFile::~DirectAccessFile() { close(); }

int DirectAccessFile::open_existing(const UnitFile& file, int unit, int record_words) {
  close();
  name_ = file.name;
  unit_ = unit;
  record_bytes_ = 4L * record_words;
  fd_ = open_unit(file, unit, O_RDWR | O_CLOEXEC);
  if (fd_ < 0)
    return errno == ENOENT ? static_cast<int>(IoError::file_not_found)
                           : static_cast<int>(IoError::read_failed);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    close();
    return static_cast<int>(IoError::read_failed);
  }
  return 0;
}

// Byte offset of record n, or -1 when n is not a record number of the file.
off_t DirectAccessFile::record_offset(long record) const {
  if (record < 1 || record_bytes_ <= 0) return -1;
  constexpr long long largest = std::numeric_limits<off_t>::max();
  if (record - 1 > (largest - record_bytes_) / record_bytes_) return -1;
  return static_cast<off_t>(record - 1) * record_bytes_;
}

void DirectAccessFile::read(long record, std::span<std::byte> data) {
  if (static_cast<long long>(data.size()) > record_bytes_)
    fail_io(IoError::record_too_short, unit_, name_);
  off_t offset = record_offset(record);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail_io(IoError::read_failed, unit_, name_);
  if (offset < 0 || offset + static_cast<off_t>(data.size()) > info.st_size)
    fail_io(IoError::no_such_record, unit_, name_);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n =
        ::pread(fd_, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_io(IoError::read_failed, unit_, name_);
    done += static_cast<std::size_t>(n);
  }
}

void DirectAccessFile::write(long record,
                             std::initializer_list<std::span<const std::byte>> pieces) {
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  if (total > static_cast<std::size_t>(record_bytes_))
    fail_io(IoError::record_overflow, unit_, name_);
  off_t offset = record_offset(record);
  if (offset < 0) fail_io(IoError::no_such_record, unit_, name_);
  std::vector<std::byte> bytes(static_cast<std::size_t>(record_bytes_), std::byte{0});
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    if (!piece.empty()) std::memcpy(bytes.data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  // What the record holds now: its bytes up to the end of the file, zeros
  // beyond (a record never written reads as zeros).
  const off_t old_size = file_size(fd_);
  std::vector<std::byte> old(bytes.size(), std::byte{0});
  if (old_size > offset) {
    const std::size_t inside = std::min(old.size(), static_cast<std::size_t>(old_size - offset));
    if (read_all(fd_, old.data(), inside, offset) != inside)
      fail_io(IoError::read_failed, unit_, name_);
  }
  const std::size_t done = write_all(fd_, bytes.data(), bytes.size(), offset);
  if (done == bytes.size()) return;
  // The system refused part of the record (a full device, the file-size
  // limit): put back what the written part held, and cut off an extension of
  // the file that is still its end, so that no torn record is left.
  write_all(fd_, old.data(), done, offset);
  const off_t end = offset + static_cast<off_t>(done);
  if (old_size >= 0 && end > old_size && file_size(fd_) == end) {
    int ignored = ::ftruncate(fd_, std::max(old_size, offset));
    (void)ignored;
  }
  fail_io(IoError::write_failed, unit_, name_);
}

std::int64_t DirectAccessFile::size() const { return fd_ >= 0 ? file_size(fd_) : -1; }

void DirectAccessFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace pemarch
