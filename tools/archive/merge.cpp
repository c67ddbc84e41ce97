// Merging archives that were filled separately (one per machine, say) into
// one: every input must have the same record 1 and element count, and a cell
// written in several inputs must hold the same bytes in each.  The merge is
// written to a temporary file beside its destination and renamed at the end,
// so a refusal, or a failure or a stop half-way, leaves nothing behind
// (new_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "archive_file.h"
#include "new_file.h"

namespace archive_tool {

namespace {

// `out` must never be an input (a new file, or one to replace: NewFile).
void check_destination(const std::string& out,
                       const std::vector<std::unique_ptr<Archive>>& archives) {
  struct stat info {};
  if (::stat(out.c_str(), &info) != 0) return;
  for (const auto& archive : archives)
    if (archive->identity() == std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino))
      throw ToolError{status_bad_file, out + ": is the input " + archive->path() +
                                           " (the merge goes to a new file)"};
}

// Every input has the first's element count and record 1 (entries 1..19;
// entry 20 is 0 in archives of older tools).
void check_same_grid(const std::vector<std::unique_ptr<Archive>>& archives) {
  const Archive& first = *archives.front();
  for (const auto& archive : archives) {
    if (archive->n_elem() != first.n_elem())
      throw ToolError{status_bad_file, archive->path() + ": records of " +
                                           std::to_string(archive->n_elem()) + " elements, " +
                                           first.path() + ": " + std::to_string(first.n_elem())};
    for (int e = 1; e < layout::element_count; ++e) {
      const float a = layout::entry(first.header(), e), b = layout::entry(archive->header(), e);
      if (std::memcmp(&a, &b, sizeof a) != 0)
        throw ToolError{status_bad_file, archive->path() + ": record 1 entry " + std::to_string(e) +
                                             " is " + real_text(b) + ", in " + first.path() + " " +
                                             real_text(a) + ": not the same axes"};
    }
  }
}

}  // namespace

MergeCounts merge_archives(const std::string& out, const std::vector<std::string>& inputs,
                           std::optional<int> n_elem, bool force) {
  std::vector<std::unique_ptr<Archive>> archives;
  for (const std::string& input : inputs)
    archives.push_back(std::make_unique<Archive>(input, n_elem));
  check_same_grid(archives);
  check_destination(out, archives);

  const Archive& first = *archives.front();
  const long bytes = record_bytes(first.n_elem());
  const std::int64_t total = (first.data_records() + 1) * bytes;
  NewFile merged(out, force, "merge");

  // Record 1 of the inputs, with the element count in entry 20 and the
  // signature of create (archive_layout.h); the data
  // records as the zero bytes of the extended file, then the written ones.
  Header grid = first.header();
  layout::entry(grid, layout::element_count) = static_cast<float>(first.n_elem());
  std::vector<char> record_one(static_cast<std::size_t>(bytes), 0);
  std::memcpy(record_one.data(), grid.data(), header_bytes);
  if (first.n_elem() >= layout::min_signed_elements)
    layout::write_signature(
        std::as_writable_bytes(std::span(record_one)).first<layout::signed_bytes>(),
        first.n_elem());
  if (!write_at(merged.fd(), record_one.data(), bytes, 0) || ::ftruncate(merged.fd(), total) != 0)
    throw ToolError{status_bad_file, out + ": cannot write: " + std::strerror(errno)};

  constexpr std::int64_t block_records = 256;
  std::vector<std::vector<char>> blocks(archives.size());
  MergeCounts counts;
  for (std::int64_t at = 2; at <= first.data_records() + 1; at += block_records) {
    const std::int64_t count = std::min(block_records, first.data_records() + 2 - at);
    for (std::size_t i = 0; i < archives.size(); ++i)
      archives[i]->read_records(at, count, blocks[i]);
    for (std::int64_t k = 0; k < count; ++k) {
      const std::size_t offset = static_cast<std::size_t>(k * bytes);
      const char* chosen = nullptr;
      std::size_t owner = 0;
      for (std::size_t i = 0; i < archives.size(); ++i) {
        const char* record = blocks[i].data() + offset;
        float marker;
        std::memcpy(&marker, record, sizeof marker);
        if (marker == 0.0f) {
          // Not written by a run, whatever else another tool put there.
          counts.unmarked += std::any_of(record, record + bytes, [](char b) { return b != 0; });
          continue;
        }
        if (chosen == nullptr) {
          chosen = record;
          owner = i;
        } else if (std::memcmp(chosen, record, static_cast<std::size_t>(bytes)) != 0) {
          const auto cells = first.cells_of(at + k);
          throw ToolError{status_bad_file,
                          "record " + std::to_string(at + k) + " (cells: range " +
                              std::to_string(cells[0]) + ", frequency " + std::to_string(cells[1]) +
                              ", depth " + std::to_string(cells[2]) + ", heading " +
                              std::to_string(cells[3]) + ") is written differently in " +
                              archives[owner]->path() + " and " + archives[i]->path() +
                              ": nothing merged"};
        }
      }
      if (chosen == nullptr) continue;
      if (!write_at(merged.fd(), chosen, bytes, (at + k - 1) * bytes))
        throw ToolError{status_bad_file, out + ": cannot write: " + std::strerror(errno)};
      ++counts.written;
    }
  }
  merged.commit();
  return counts;
}

}  // namespace archive_tool
