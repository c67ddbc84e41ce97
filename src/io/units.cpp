// Numbered file channels: connection on first use, record transfer, close.
#include "io/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "io/run_end.h"

namespace pemarch {

namespace {

// A record that runs on longer than this without a line feed (a binary file,
// a device that never ends) is not a line of text: error 39.
constexpr std::size_t max_record_bytes = std::size_t{1} << 26;

// Opening a FIFO waits for its other end; so may a device.
bool open_may_wait(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace

int open_unit(const UnitFile& file, int number, int flags) {
  std::optional<WaitingOnUnit> waiting;
  if (open_may_wait(file.path)) waiting.emplace(number, file.name);
  int fd;
  do {
    fd = ::open(file.path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool writes_may_wait(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

std::string unit_file_name(int unit) {
  std::string variable = "FORT" + std::to_string(unit);
  if (const char* name = std::getenv(variable.c_str())) return name;
  return "fort." + std::to_string(unit);
}

RunFiles default_run_files() {
  return {named_file(unit_file_name(1)), named_file(unit_file_name(2)), named_file(unit_file_name(3)),
          named_file(archive_file_name), named_file(fallback_file_name)};
}

RunFiles run_files_in(const std::string& output_dir, UnitFile input) {
  RunFiles files = default_run_files();
  files.input = std::move(input);
  if (output_dir.empty()) return files;
  for (UnitFile* file : {&files.tl, &files.field, &files.archive, &files.fallback}) {
    if (!file->name.empty() && file->name.front() == '/') continue;
    file->path = output_dir + (output_dir.back() == '/' ? "" : "/") + file->name;
  }
  return files;
}

// ---- input ---------------------------------------------------------------

InputUnit::InputUnit(int number) : number_(number), file_(named_file(unit_file_name(number))) {}

InputUnit::InputUnit(int number, UnitFile file) : number_(number), file_(std::move(file)) {}

InputUnit::~InputUnit() { close(); }

void InputUnit::connect() {
  fd_ = open_unit(file_, number_, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0)
    fail_io(errno == ENOENT ? IoError::file_not_found : IoError::read_failed, number_, file_.name);
  // A pipe, a FIFO or a terminal may keep a read waiting.
  struct stat info {};
  reads_may_wait_ = ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode);
  connected_ = true;
  buffer_.reserve(1 << 16);
}

bool InputUnit::fill_buffer() {
  buffer_.erase(0, position_);
  position_ = 0;
  char chunk[1 << 16];
  std::optional<WaitingOnUnit> waiting;
  if (reads_may_wait_) waiting.emplace(number_, file_.name);
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno != EINTR) fail_io(IoError::read_failed, number_, file_.name);
  }
}

bool InputUnit::next_record(std::string_view& record) {
  if (!connected_) connect();
  if (at_end_) return false;
  // Each byte is searched once for the line feed, however long the record.
  std::size_t scanned = 0;  // bytes from position_ on that hold no line feed
  std::size_t line_end;
  while ((line_end = buffer_.find('\n', position_ + scanned)) == std::string::npos) {
    scanned = buffer_.size() - position_;
    if (scanned > max_record_bytes) fail_io(IoError::read_failed, number_, file_.name);
    if (!fill_buffer()) {
      at_end_ = true;
      if (position_ >= buffer_.size()) return false;
      line_end = buffer_.size();  // a last line without a line feed is a record
      break;
    }
  }
  std::size_t length = line_end - position_;
  if (length > 0 && buffer_[line_end - 1] == '\r') --length;
  record = std::string_view(buffer_).substr(position_, length);
  position_ = line_end < buffer_.size() ? line_end + 1 : line_end;
  ++line_number_;
  return true;
}

// A later use connects the unit again, from the beginning of its file.
void InputUnit::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = false;
  at_end_ = false;
  line_number_ = 0;
  buffer_.clear();
  position_ = 0;
}

// ---- output --------------------------------------------------------------

OutputUnit::OutputUnit(int number) : number_(number), file_(named_file(unit_file_name(number))) {}

OutputUnit::OutputUnit(int number, UnitFile file) : number_(number), file_(std::move(file)) {}

OutputUnit::OutputUnit(int number, int fd, UnitFile file)
    : number_(number), fd_(fd), is_console_(true), file_(std::move(file)) {}

OutputUnit OutputUnit::console() { return OutputUnit(6, STDOUT_FILENO, named_file("stdout")); }

OutputUnit::OutputUnit(OutputUnit&& other) noexcept
    : number_(other.number_),
      fd_(other.fd_),
      is_console_(other.is_console_),
      discard_(other.discard_),
      writes_may_wait_(other.writes_may_wait_),
      records_written_(other.records_written_),
      size_(other.size_),
      file_(std::move(other.file_)) {
  other.fd_ = -1;
}

OutputUnit::~OutputUnit() { close(); }

void OutputUnit::connect() {
  fd_ = open_unit(file_, number_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd_ < 0) fail_io(IoError::write_failed, number_, file_.name);
  writes_may_wait_ = writes_may_wait(fd_);
  size_ = 0;
}

// The first `partial` bytes of the record got into the file: they are cut off
// again (where the file can be cut), then the fatal error.
void OutputUnit::fail_write(std::size_t partial) {
  if (partial > 0) {
    int ignored = ::ftruncate(fd_, static_cast<off_t>(size_));
    (void)ignored;
  }
  fail_io(IoError::write_failed, number_, file_.name);
}

void OutputUnit::write_record(const iovec* pieces, int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  write_records(pieces, count, std::span<const std::size_t>(&total, 1));
}

void OutputUnit::write_records(const iovec* pieces, int count,
                               std::span<const std::size_t> record_ends) {
  records_written_ += static_cast<long>(record_ends.size());
  if (discard_) return;
  if (fd_ < 0) connect();
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  // The whole records among the first `done` bytes join the file's size, to
  // which a failing write cuts the file back.
  const std::uint64_t size_before = size_;
  auto fail_after = [&](std::size_t done) {
    for (std::size_t end : record_ends)
      if (end <= done) size_ = size_before + end;
    fail_write(done);
  };
  // A FIFO or a pipe nobody reads keeps the write waiting.
  std::optional<WaitingOnUnit> waiting;
  if (writes_may_wait_ && !is_console_) waiting.emplace(number_, file_.name);
  // One system call for all the records; a short write (rare, for regular
  // files only on a full device) is completed piece by piece.
  ssize_t written;
  do {
    written = ::writev(fd_, pieces, count);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    if (is_console_) return;  // nowhere left to report a failing console
    fail_after(0);
  }
  std::size_t done = static_cast<std::size_t>(written);
  for (int i = 0; i < count && done < total; ++i) {
    std::size_t skip = 0;
    for (int j = 0; j < i; ++j) skip += pieces[j].iov_len;
    if (done >= skip + pieces[i].iov_len) continue;
    const char* base = static_cast<const char*>(pieces[i].iov_base) + (done - skip);
    std::size_t left = skip + pieces[i].iov_len - done;
    while (left > 0) {
      ssize_t n = ::write(fd_, base, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (is_console_) return;
        fail_after(done);
      }
      base += n;
      left -= static_cast<std::size_t>(n);
      done += static_cast<std::size_t>(n);
    }
  }
  size_ += total;
}

void OutputUnit::write_record(std::string_view bytes) {
  iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
  write_record(&piece, 1);
}

void OutputUnit::close() {
  if (fd_ >= 0 && !is_console_) ::close(fd_);
  if (!is_console_) fd_ = -1;
}

void Units::close_all() {
  input.close();
  tl_file.close();
  field_file.close();
}

}  // namespace pemarch
