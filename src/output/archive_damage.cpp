// The archive files before a run's first write: a file that ends inside a
// record (an interrupted copy, a crash of the machine) takes nothing, so that
// the damage stays where the tools see it and no record lands out of reach;
// an archive that exists but cannot be written is named before its records
// go to the fallback file.
#include "output/archive_damage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/messages.h"
#include "output/archive_tears.h"
#include "output/output.h"

namespace pemarch {

namespace {

namespace layout = archive_layout;
using FileCheck = ArchiveHeader::FileCheck;

// A fallback file up to this long is walked record by record from its start;
// a longer one is judged by its last record.
constexpr std::int64_t walked_bytes = std::int64_t{1} << 20;

// Another run may be half-way through a write that extends the file (the
// system grows a file page by page): a tear must still be there after a
// moment to count.
constexpr int looks = 5;
constexpr auto between_looks = std::chrono::milliseconds(20);

template <class Look>
std::optional<std::string> lasting_tear(Look look) {
  std::optional<std::string> tear = look();
  for (int k = 1; tear && k < looks; ++k) {
    std::this_thread::sleep_for(between_looks);
    tear = look();
  }
  return tear;
}

std::string bytes_text(std::int64_t size) { return std::to_string(size); }

void tell_torn(Units& units, const UnitFile& file, std::int64_t size, const std::string& where) {
  say(units, MessageId::archive_file_torn, {shown_file_name(file.name), bytes_text(size), where});
}

// Where the fallback file stops holding whole records, or nothing.
std::optional<std::string> fallback_tear_of(int fd, std::int64_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  size = info.st_size;
  if (size <= walked_bytes) {
    std::vector<char> bytes(static_cast<std::size_t>(size));
    std::int64_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<std::size_t>(size - got), got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;  // the append will meet what stops the read
      got += n;
    }
    auto read_length = [&](std::int32_t& value, std::int64_t at) {
      if (at < 0 || at + 4 > size) return false;
      std::memcpy(&value, bytes.data() + at, 4);
      return true;
    };
    const auto tear = layout::fallback_tear(read_length, size);
    if (!tear) return std::nullopt;
    return "record " + std::to_string(tear->record) + " at byte " + std::to_string(tear->at) +
           ": " + tear->what;
  }
  auto read_length = [&](std::int32_t& value, std::int64_t at) {
    return at >= 0 && ::pread(fd, &value, 4, at) == 4;
  };
  if (layout::fallback_last_record(read_length, size)) return std::nullopt;
  return "the record that ends the file is not whole (its length fields disagree)";
}

}  // namespace

bool archive_may_be_written(Units& units, ArchiveHeader& header, const DirectAccessFile& archive) {
  if (header.archive_check == FileCheck::not_yet) {
    std::int64_t size = 0;
    const auto tear = lasting_tear([&]() -> std::optional<std::string> {
      size = archive.size();
      const auto cut = layout::archive_tear(size, archive.record_bytes());
      if (!cut) return std::nullopt;
      return "its end cuts record " + std::to_string(cut->record) + " after " +
             std::to_string(cut->bytes_held) + " of its " + std::to_string(archive.record_bytes()) +
             " bytes";
    });
    header.archive_check = tear ? FileCheck::torn : FileCheck::whole;
    if (tear) tell_torn(units, units.archive, size, *tear);
  }
  return header.archive_check == FileCheck::whole;
}

bool fallback_may_be_written(Units& units, ArchiveHeader& header) {
  if (header.fallback_check == FileCheck::not_yet) {
    header.fallback_check = FileCheck::whole;
    // A file that cannot be read is left to the append, which reports what stops it.
    const int fd = ::open(units.fallback.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      std::int64_t size = 0;
      const auto tear = lasting_tear([&]() { return fallback_tear_of(fd, size); });
      ::close(fd);
      if (tear) {
        header.fallback_check = FileCheck::torn;
        tell_torn(units, units.fallback, size, *tear);
      }
    }
  }
  return header.fallback_check == FileCheck::whole;
}

void tell_archive_passed_over(Units& units, ArchiveHeader& header) {
  if (header.told_passed_over) return;
  const char* path = units.archive.path.c_str();
  struct stat info {};
  if (::lstat(path, &info) != 0) return;  // no archive: the fallback file, as always
  std::string why;
  if (::stat(path, &info) != 0) {
    why = errno == ENOENT ? "it is a symbolic link to a missing file" : std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    why = "it is a directory";
  } else if (!S_ISREG(info.st_mode)) {
    why = "it is not a regular file";
  } else {
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      why = "it could not be opened";
    } else {
      why = std::strerror(errno);
    }
  }
  header.told_passed_over = true;
  say(units, MessageId::archive_passed_over,
      {shown_file_name(units.archive.name), why, shown_file_name(units.fallback.name)});
}

}  // namespace pemarch
