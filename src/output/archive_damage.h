// The archive files judged before a run's first write into them
// (archive_damage.cpp): by the archive routine (archive.cpp), which says the
// verdicts on the console, and by the input check, which foresees them
// without writing anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/free_format.h"
#include "io/message_ids.h"
#include "io/records.h"
#include "io/units.h"
#include "output/archive_layout.h"
#include "state/model_state.h"

namespace pemarch {

// What the run says of an archive file: the message and its console records.
struct ArchiveVerdict {
  MessageId id;
  std::vector<TextRecord> records;
};

// ---- Verdicts, each found by reading alone --------------------------------

// Why the archive at `file`, which the run could not open for reading and
// writing, is passed over ("it is a directory", "Permission denied", ...), or
// nothing when nothing stands at its path.  `opens` is set when the run's
// open would succeed (a regular file the run may read and write); the reason
// is then "it could not be opened", for an open that failed all the same.
std::optional<std::string> why_archive_is_passed_over(const UnitFile& file, bool& opens);

// The archive of `record_bytes`-byte records is torn when its end cuts a
// record, and stays so for a moment (another run may be extending it):
// `size_now` gives the file's length.  Nothing when it ends after a record.
std::optional<ArchiveVerdict> archive_torn(const UnitFile& file, long record_bytes,
                                           const std::function<std::int64_t()>& size_now);

// Whether an archive of record 1 `grid`, `file_size` bytes long and
// beginning with `first` (its first signed_bytes, when it holds them), was
// made for another element count than `n_elem`: by pemarch-archive's
// signature, else by a length of exactly the records its axes define for
// another count.  The verdict, or nothing.
std::optional<ArchiveVerdict> archive_made_for_another_count(
    const UnitFile& file, const archive_layout::Header& grid, std::int64_t file_size,
    const std::optional<std::array<std::byte, archive_layout::signed_bytes>>& first, int n_elem);

// The fallback file refused before the first append, or nothing: one that
// ends inside a record (archive_file_torn).  Whole records of any length,
// other element counts among them, are no damage.  Only a regular file is
// read, and opening never waits; a file that does not exist is whole.
std::optional<ArchiveVerdict> fallback_refused(const UnitFile& file);

// ---- The run -----------------------------------------------------------------

// Whether the opened archive may take this run's records: it ends after a
// whole record of its record length.  Looked at once per run; a torn archive
// is refused with one console record, and nothing is written into it.
bool archive_may_be_written(Units& units, ArchiveHeader& header, const DirectAccessFile& archive);

// The same for the fallback file before the first append (fallback_refused).
bool fallback_may_be_written(Units& units, ArchiveHeader& header);

// The archive could not be opened: when it exists (read-only, another
// user's, a directory, a link to a missing file) a warning says so, once,
// before the fallback file takes the records.
void tell_archive_passed_over(Units& units, ArchiveHeader& header);

// ---- The check -----------------------------------------------------------------

// What a run of `n_elem` elements would meet at its first heading of run
// mode 3, in the archive routine's order: the messages it would print of the
// archive and the fallback file, and whether it would end with error 36 on an
// archive shorter than record 1's header block (`header_missing`: its
// length) or with error 38 on a fallback file it cannot append to
// (`fallback_unwritable`: why).  Found without creating, writing or opening
// for writing anything.
struct ForeseenArchive {
  std::vector<ArchiveVerdict> verdicts;
  std::optional<std::int64_t> header_missing;
  std::optional<std::string> fallback_unwritable;
};
ForeseenArchive foresee_archive(const UnitFile& archive, const UnitFile& fallback, int n_elem);

}  // namespace pemarch
