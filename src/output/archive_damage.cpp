// The archive files before a run's first write: a file that ends inside a
// record (an interrupted copy, a crash of the machine) takes nothing, so that
// the damage stays where the tools see it and no record lands out of reach;
// nor does an archive made for another element count.  A fallback file of
// whole records takes the run's records whatever counts its records hold
// (runs of other arrays append there too; its readers select by count).  An
// archive that exists but cannot be written is named before its records go to
// the fallback file.  Each verdict is found by reading alone, so that the
// input check foresees what the run will say.
#include "output/archive_damage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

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

ArchiveVerdict torn(const UnitFile& file, std::int64_t size, const std::string& where) {
  return {MessageId::archive_file_torn,
          compose(MessageId::archive_file_torn,
                  {shown_file_name(file.name), std::to_string(size), where})};
}

// Opens a file for reading only when it is a regular one, and never waits
// for the other end of a FIFO: -1 otherwise.
int open_regular_for_reading(const std::string& path) {
  // Not even opened otherwise: a writer waiting at a FIFO would take the
  // open for its reader.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::int64_t size_of(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool read_at(int fd, void* data, std::size_t bytes, std::int64_t at) {
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n =
        ::pread(fd, static_cast<char*>(data) + got, bytes - got, static_cast<off_t>(at) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The length fields of a fallback file: all of it in memory when it is
// walked, single fields read where they stand otherwise.
struct FallbackLengths {
  int fd;
  std::int64_t size;
  std::vector<char> bytes;  // the whole file, when size <= walked_bytes
  bool operator()(std::int32_t& value, std::int64_t at) const {
    if (at < 0 || at + 4 > size) return false;
    if (size > walked_bytes) return read_at(fd, &value, 4, at);
    std::memcpy(&value, bytes.data() + at, 4);
    return true;
  }
};

// Where the fallback file stops holding whole records, or nothing.
std::optional<std::string> fallback_tear_of(const FallbackLengths& lengths) {
  if (lengths.size <= walked_bytes) {
    const auto tear = layout::fallback_tear(lengths, lengths.size);
    if (!tear) return std::nullopt;
    return "record " + std::to_string(tear->record) + " at byte " + std::to_string(tear->at) +
           ": " + tear->what;
  }
  if (layout::fallback_last_record(lengths, lengths.size)) return std::nullopt;
  return "the record that ends the file is not whole (its length fields disagree)";
}

// Why an append to the fallback file would fail to open it, as the system
// answers without a file being opened or made: a directory, a file or a
// directory the run may not write.  Nothing when it would open (a FIFO
// waits for its reader).
std::optional<std::string> why_no_append(const UnitFile& file) {
  const char* path = file.path.c_str();
  struct stat info {};
  if (::stat(path, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return std::nullopt;
  }
  if (errno != ENOENT) return std::strerror(errno);
  // Created where the path leads (a link to a missing file: where the link points).
  struct stat link {};
  std::string target = file.path;
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    std::vector<char> text(static_cast<std::size_t>(link.st_size) + 1);
    const ssize_t n = ::readlink(path, text.data(), text.size());
    if (n < 0) return std::strerror(errno);
    const std::string to(text.data(), static_cast<std::size_t>(n));
    const std::size_t slash = file.path.rfind('/');
    target =
        to.front() == '/' || slash == std::string::npos ? to : file.path.substr(0, slash + 1) + to;
  }
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "it cannot be created: " + std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> why_archive_is_passed_over(const UnitFile& file, bool& opens) {
  opens = false;
  const char* path = file.path.c_str();
  struct stat info {};
  if (::lstat(path, &info) != 0) return std::nullopt;  // no archive: the fallback file
  if (::stat(path, &info) != 0)
    return errno == ENOENT ? "it is a symbolic link to a missing file" : std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  // As the run's open for reading and writing would find it, without opening it so.
  if (::faccessat(AT_FDCWD, path, R_OK | W_OK, AT_EACCESS) != 0) return std::strerror(errno);
  opens = true;
  return "it could not be opened";
}

std::optional<ArchiveVerdict> archive_torn(const UnitFile& file, long record_bytes,
                                           const std::function<std::int64_t()>& size_now) {
  std::int64_t size = 0;
  const auto tear = lasting_tear([&]() -> std::optional<std::string> {
    size = size_now();
    const auto cut = layout::archive_tear(size, record_bytes);
    if (!cut) return std::nullopt;
    return "its end cuts record " + std::to_string(cut->record) + " after " +
           std::to_string(cut->bytes_held) + " of its " + std::to_string(record_bytes) + " bytes";
  });
  if (!tear) return std::nullopt;
  return torn(file, size, *tear);
}

// Only what cannot be there by chance tells: the signature pemarch-archive
// writes in record 1, else the length, since the axes fix the number of
// records: a file of exactly the records of another count is refused.  A file
// of no such length (one shorter than its axes, say) is taken as it is:
// records beyond its end harm no other.  Entries 14 to 20 of record 1 may
// hold anything another tool left there and are not read.
std::optional<ArchiveVerdict> archive_made_for_another_count(
    const UnitFile& file, const layout::Header& grid, std::int64_t file_size,
    const std::optional<std::array<std::byte, layout::signed_bytes>>& first, int n_elem) {
  std::string made_for;
  if (const auto signed_count = first ? layout::signed_element_count(*first) : std::nullopt) {
    if (*signed_count == n_elem) return std::nullopt;
    made_for = "was made for " + std::to_string(*signed_count) +
               " array elements (the signature of pemarch-archive in record 1)";
  } else {
    for (int m = 0; m <= layout::max_elements && made_for.empty(); ++m) {
      const auto records = layout::data_record_count(grid, layout::record_bytes(m));
      if (m != n_elem && records && file_size == (*records + 1) * layout::record_bytes(m))
        made_for = "holds " + std::to_string(*records + 1) + " records of " + std::to_string(m) +
                   " array elements (" + std::to_string(file_size) + " bytes)";
    }
    if (made_for.empty()) return std::nullopt;
  }
  return ArchiveVerdict{
      MessageId::archive_element_count,
      compose(MessageId::archive_element_count, {shown_file_name(file.name), made_for, n_elem})};
}

std::optional<ArchiveVerdict> fallback_refused(const UnitFile& file) {
  // A file that cannot be read is left to the append, which reports what stops it.
  const int fd = open_regular_for_reading(file.path);
  if (fd < 0) return std::nullopt;
  FallbackLengths lengths{fd, 0, {}};
  const auto tear = lasting_tear([&]() -> std::optional<std::string> {
    lengths.size = size_of(fd);
    bool read = lengths.size >= 0;
    if (read && lengths.size <= walked_bytes) {
      lengths.bytes.assign(static_cast<std::size_t>(lengths.size), 0);
      read = read_at(fd, lengths.bytes.data(), lengths.bytes.size(), 0);
    }
    if (!read) return std::nullopt;  // the append will meet what stops the read
    return fallback_tear_of(lengths);
  });
  ::close(fd);
  if (!tear) return std::nullopt;
  return torn(file, lengths.size, *tear);
}

bool archive_may_be_written(Units& units, ArchiveHeader& header, const DirectAccessFile& archive) {
  if (header.archive_check == FileCheck::not_yet) {
    const auto verdict =
        archive_torn(units.archive, archive.record_bytes(), [&] { return archive.size(); });
    header.archive_check = verdict ? FileCheck::torn : FileCheck::whole;
    if (verdict) say(units, verdict->id, verdict->records);
  }
  return header.archive_check == FileCheck::whole;
}

bool fallback_may_be_written(Units& units, ArchiveHeader& header) {
  if (header.fallback_check == FileCheck::not_yet) {
    const auto verdict = fallback_refused(units.fallback);
    header.fallback_check = verdict ? FileCheck::torn : FileCheck::whole;
    if (verdict) say(units, verdict->id, verdict->records);
  }
  return header.fallback_check == FileCheck::whole;
}

void tell_archive_passed_over(Units& units, ArchiveHeader& header) {
  if (header.told_passed_over) return;
  bool opens = false;
  const auto why = why_archive_is_passed_over(units.archive, opens);
  if (!why) return;
  header.told_passed_over = true;
  say(units, MessageId::archive_passed_over,
      {shown_file_name(units.archive.name), *why, shown_file_name(units.fallback.name)});
}

ForeseenArchive foresee_archive(const UnitFile& archive, const UnitFile& fallback, int n_elem) {
  ForeseenArchive foreseen;
  bool opens = false;
  const auto why = why_archive_is_passed_over(archive, opens);
  const int fd = opens ? open_regular_for_reading(archive.path) : -1;
  if (fd < 0) {
    if (why && !opens)
      foreseen.verdicts.push_back(
          {MessageId::archive_passed_over,
           compose(MessageId::archive_passed_over,
                   {shown_file_name(archive.name), *why, shown_file_name(fallback.name)})});
    if (auto verdict = fallback_refused(fallback))
      foreseen.verdicts.push_back(std::move(*verdict));
    else
      foreseen.fallback_unwritable = why_no_append(fallback);
    return foreseen;
  }
  // As outhlad meets them: record 1's header, its marker, the element
  // count, the tear.
  const std::int64_t size = size_of(fd);
  layout::Header grid{};
  if (size < layout::header_bytes || !read_at(fd, grid.data(), layout::header_bytes, 0)) {
    foreseen.header_missing = size;
  } else if (layout::integer_part(layout::entry(grid, layout::marker)) != 1) {
    foreseen.verdicts.push_back(
        {MessageId::archive_no_header, compose(MessageId::archive_no_header, {})});
  } else {
    std::optional<std::array<std::byte, layout::signed_bytes>> first;
    if (size >= layout::signed_bytes) {
      first.emplace();
      if (!read_at(fd, first->data(), first->size(), 0)) first.reset();
    }
    if (auto other = archive_made_for_another_count(archive, grid, size, first, n_elem)) {
      foreseen.verdicts.push_back(std::move(*other));
    } else if (auto tear = archive_torn(archive, layout::record_bytes(n_elem),
                                        [&] { return size_of(fd); })) {
      foreseen.verdicts.push_back(std::move(*tear));
    }
  }
  ::close(fd);
  return foreseen;
}

}  // namespace pemarch
