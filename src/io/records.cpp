// Unformatted sequential records and direct-access records.
#include "io/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/run_end.h"

namespace pemarch {

namespace {

std::int32_t record_length(std::initializer_list<std::span<const std::byte>> pieces) {
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  return static_cast<std::int32_t>(total);
}

// The iovec list of an unformatted record: length, data pieces, length.
template <std::size_t N>
int unformatted_pieces(const std::int32_t& length,
                       std::initializer_list<std::span<const std::byte>> pieces, iovec (&out)[N]) {
  int count = 0;
  out[count++] = {const_cast<std::int32_t*>(&length), sizeof length};
  for (const auto& piece : pieces) {
    if (count + 1 >= static_cast<int>(N)) break;
    out[count++] = {const_cast<std::byte*>(piece.data()), piece.size()};
  }
  out[count++] = {const_cast<std::int32_t*>(&length), sizeof length};
  return count;
}

bool write_all(int fd, const void* data, std::size_t size, off_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

void write_unformatted(OutputUnit& unit, std::initializer_list<std::span<const std::byte>> pieces) {
  const std::int32_t length = record_length(pieces);
  iovec list[8];
  int count = unformatted_pieces(length, pieces, list);
  unit.write_record(list, count);
}

void append_unformatted(const std::string& file_name, int unit,
                        std::initializer_list<std::span<const std::byte>> pieces) {
  int fd = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) fail_io(IoError::write_failed, unit, file_name);
  const std::int32_t length = record_length(pieces);
  // The whole record in one write, so that appends of concurrent runs stay whole.
  std::vector<std::byte> record(sizeof length * 2 + static_cast<std::size_t>(length));
  std::memcpy(record.data(), &length, sizeof length);
  std::size_t at = sizeof length;
  for (const auto& piece : pieces) {
    if (!piece.empty()) std::memcpy(record.data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  std::memcpy(record.data() + at, &length, sizeof length);
  std::size_t left = record.size();
  const std::byte* next = record.data();
  while (left > 0) {
    ssize_t n = ::write(fd, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail_io(IoError::write_failed, unit, file_name);
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail_io(IoError::write_failed, unit, file_name);
}

DirectAccessFile::~DirectAccessFile() { close(); }

int DirectAccessFile::open_existing(const std::string& file_name, int unit, int record_words) {
  close();
  name_ = file_name;
  unit_ = unit;
  record_bytes_ = 4L * record_words;
  fd_ = ::open(file_name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return errno == ENOENT ? static_cast<int>(IoError::file_not_found)
                                      : static_cast<int>(IoError::read_failed);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    close();
    return static_cast<int>(IoError::read_failed);
  }
  return 0;
}

void DirectAccessFile::read(long record, std::span<std::byte> data) {
  off_t offset = static_cast<off_t>(record - 1) * record_bytes_;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail_io(IoError::read_failed, unit_, name_);
  if (record < 1 || offset + static_cast<off_t>(data.size()) > info.st_size)
    fail_io(IoError::no_such_record, unit_, name_);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pread(fd_, data.data() + done, data.size() - done,
                        offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_io(IoError::read_failed, unit_, name_);
    done += static_cast<std::size_t>(n);
  }
}

void DirectAccessFile::write(long record, std::initializer_list<std::span<const std::byte>> pieces) {
  std::vector<std::byte> bytes(static_cast<std::size_t>(record_bytes_), std::byte{0});
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    std::size_t n = std::min(piece.size(), bytes.size() - at);
    if (n > 0) std::memcpy(bytes.data() + at, piece.data(), n);
    at += n;
  }
  off_t offset = static_cast<off_t>(record - 1) * record_bytes_;
  if (record < 1 || !write_all(fd_, bytes.data(), bytes.size(), offset))
    fail_io(IoError::write_failed, unit_, name_);
}

void DirectAccessFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace pemarch
