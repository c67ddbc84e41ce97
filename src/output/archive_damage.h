// The archive files looked at before a run's first write into them
// (archive_damage.cpp), for the archive routine (archive.cpp).
#pragma once

#include "io/records.h"
#include "io/units.h"
#include "state/model_state.h"

namespace pemarch {

// Whether the opened archive may take this run's records: it ends after a
// whole record of its record length.  Looked at once per run; a torn archive
// is refused with one console record, and nothing is written into it.
bool archive_may_be_written(Units& units, ArchiveHeader& header, const DirectAccessFile& archive);

// The same for the fallback file, by its length fields, before the first
// append (a file that does not exist yet is whole).
bool fallback_may_be_written(Units& units, ArchiveHeader& header);

// The archive could not be opened: when it exists (read-only, another
// user's, a directory, a link to a missing file) a warning says so, once,
// before the fallback file takes the records.
void tell_archive_passed_over(Units& units, ArchiveHeader& header);

}  // namespace pemarch
