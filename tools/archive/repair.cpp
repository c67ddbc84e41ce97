// Repairing an archive file that ends inside a record: an interrupted copy
// or a crash of the machine leaves one, and the program writes nothing into
// it.  The archive is cut back to its last whole record; the fallback file
// loses its torn record, and the whole records that runs of older versions
// appended after the tear are kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "archive_file.h"
#include "new_file.h"
#include "output/archive_tears.h"

namespace archive_tool {

namespace {

// The file, open for reading and writing, with its length; closed at the end.
struct OpenFile {
  int fd = -1;
  std::int64_t size = 0;
  explicit OpenFile(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw ToolError{status_bad_file, path + ": cannot open: " + std::strerror(errno)};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      throw ToolError{status_bad_file, path + ": not a regular file"};
    }
    size = info.st_size;
  }
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool read(void* data, std::int64_t bytes, std::int64_t at) const {
    return at >= 0 && at + bytes <= size &&
           ::pread(fd, data, static_cast<std::size_t>(bytes), at) == bytes;
  }
  void cut(const std::string& path, std::int64_t length) const {
    if (::ftruncate(fd, length) != 0 || ::fsync(fd) != 0)
      throw ToolError{status_bad_file, path + ": cannot cut: " + std::strerror(errno)};
  }
};

std::string bytes(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }
std::string records(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " whole record" : " whole records");
}

// The element count of an archive: given, or told by the signature of
// create in record 1.  The size cannot tell it: the file is torn.
int archive_elements(const std::string& path, const OpenFile& file, std::optional<int> n_elem) {
  std::optional<int> signed_count;
  std::array<std::byte, layout::signed_bytes> first{};
  if (file.read(first.data(), layout::signed_bytes, 0))
    signed_count = layout::signed_element_count(first);
  if (n_elem && signed_count && *n_elem != *signed_count)
    throw ToolError{status_bad_file, path + ": made for " + std::to_string(*signed_count) +
                                         " elements (its signature in record 1), not " +
                                         std::to_string(*n_elem)};
  if (n_elem) return *n_elem;
  if (signed_count) return *signed_count;
  throw ToolError{status_bad_file,
                  path +
                      ": record 1 does not tell its element count (no signature of "
                      "pemarch-archive create): give --elements N"};
}

std::string repair_archive(const std::string& path, const OpenFile& file,
                           std::optional<int> n_elem) {
  Header grid{};
  if (!file.read(grid.data(), header_bytes, 0))
    throw ToolError{status_bad_file, path + ": " + bytes(file.size) + ", too short for record 1"};
  const int n = archive_elements(path, file, n_elem);
  const long length = record_bytes(n);
  const auto tear = layout::archive_tear(file.size, length);
  const std::string kind =
      path + ": archive of " + std::to_string(n) + "-element records (" + bytes(length) + ")";
  if (!tear) return kind + ", " + bytes(file.size) + ", whole: nothing to cut\n";
  std::string report = kind + ": cut from " + bytes(file.size) + " to " +
                       bytes(file.size - tear->bytes_held) + ", dropping the first " +
                       bytes(tear->bytes_held) + " of record " + std::to_string(tear->record);
  // The head of a record a run wrote names its cell's values.
  Header head{};
  if (tear->bytes_held >= header_bytes &&
      file.read(head.data(), header_bytes, file.size - tear->bytes_held) &&
      layout::entry(head, layout::written_marker) != 0.0f) {
    report += ", which a run had written (heading " +
              real_text(layout::entry(head, layout::heading_deg)) + " degrees, frequency " +
              real_text(layout::entry(head, layout::frequency_hz)) + " Hz, range " +
              real_text(layout::entry(head, layout::range_m)) + " m, source depth " +
              real_text(layout::entry(head, layout::source_depth_m)) + " m): run that cell again";
  }
  file.cut(path, file.size - tear->bytes_held);
  return report + "\n";
}

// Whole records from byte `from` to `to` of a fallback file.
std::int64_t records_between(const OpenFile& file, std::int64_t from, std::int64_t to) {
  std::int64_t count = 0;
  for (std::int64_t at = from; at < to; ++count) {
    std::int32_t length = 0;
    if (!file.read(&length, 4, at)) break;
    at += 8 + static_cast<std::int64_t>(length);
  }
  return count;
}

std::string repair_fallback(const std::string& path, const OpenFile& file) {
  auto read_length = [&](std::int32_t& value, std::int64_t at) { return file.read(&value, 4, at); };
  const auto tear = layout::fallback_tear(read_length, file.size);
  const std::string kind = path + ": fallback file";
  if (!tear)
    return kind + ", " + bytes(file.size) + ", " + records(records_between(file, 0, file.size)) +
           ": nothing to cut\n";
  const std::int64_t tail = layout::fallback_whole_tail(read_length, file.size, tear->at);
  const std::int64_t dropped = tail - tear->at;
  std::string report = kind + ": dropped " + bytes(dropped) + " at byte " +
                       std::to_string(tear->at) + " (record " + std::to_string(tear->record) +
                       ": " + tear->what + ")";
  if (tail == file.size) {
    file.cut(path, tear->at);
    return report + "; " + records(tear->record - 1) + " kept, " + bytes(tear->at) + "\n";
  }
  // Whole records follow the tear: the file without the torn bytes, written
  // anew and put in place whole.
  NewFile repaired(path, true, "repair");
  std::vector<char> buffer(std::size_t{1} << 20);
  std::int64_t written = 0;
  for (const auto& [from, to] :
       {std::pair{std::int64_t{0}, tear->at}, std::pair{tail, file.size}}) {
    for (std::int64_t at = from; at < to;) {
      const std::int64_t n =
          std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), to - at);
      if (!file.read(buffer.data(), n, at) || !write_at(repaired.fd(), buffer.data(), n, written))
        throw ToolError{status_bad_file, path + ": cannot rewrite: " + std::strerror(errno)};
      at += n;
      written += n;
    }
  }
  repaired.commit();
  return report + "; " + records(tear->record - 1) + " before it and " +
         std::to_string(records_between(file, tail, file.size)) + " after it kept, " +
         bytes(written) + "\n";
}

}  // namespace

std::string repair_file(const std::string& path, std::optional<int> n_elem) {
  const OpenFile file(path);
  std::int32_t first = 0;
  if (!file.read(&first, 4, 0)) return path + ": " + bytes(file.size) + ": nothing to cut\n";
  // The two kinds cannot be mistaken: a fallback file begins with a length
  // field of 80 to 880, an archive with a real whose integer part is 1
  // (bytes 0x3f80.. and up).
  if (layout::fallback_length(first)) {
    if (n_elem && first != record_bytes(*n_elem))
      throw ToolError{status_bad_file, path + ": a fallback file of records of " + bytes(first) +
                                           ", not of " + std::to_string(*n_elem) + " elements"};
    return repair_fallback(path, file);
  }
  float marker = 0;
  std::memcpy(&marker, &first, sizeof marker);
  if (layout::integer_part(marker) == 1) return repair_archive(path, file, n_elem);
  throw ToolError{status_bad_file,
                  path + ": neither a results archive (entry 1 of record 1 is " +
                      real_text(marker) +
                      ", not 1) nor a fallback file (its first length field reads " +
                      std::to_string(first) + ")"};
}

}  // namespace archive_tool
