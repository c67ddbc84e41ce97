// Where the archive routine puts one heading's record, and what it says of
// it (archive.cpp): worked out from record 1 for outhlad, which writes the
// record, and for the input check, which foresees what the run will say.
#pragma once

#include <cstdint>
#include <optional>

#include "output/archive_damage.h"
#include "output/archive_layout.h"
#include "state/model_state.h"

namespace pemarch {

// The frequency a data record stores and the frequency axis reads, in Hz.
Real archived_frequency(Real ang_freq);

// A heading whose n_elem pressures are more than the `held` the array holds
// (or a negative count) is not archived: the verdict, or nothing.
std::optional<ArchiveVerdict> elements_refused(Real heading, int n_elem, int held);

// The record of a heading in the archive whose record 1 is `grid`, for a run
// of n_elem elements.  `record` is 0 when nothing is archived, `refused` then
// saying why (a cell outside the axes, a record beyond the largest file);
// `on_edge` is the note of a value within rounding of a cell edge, which a
// run tells once (once for each depth of a run of several).
struct ArchiveCell {
  std::int64_t record = 0;
  std::optional<ArchiveVerdict> refused;
  std::optional<ArchiveVerdict> on_edge;
};
ArchiveCell archive_cell(const archive_layout::Header& grid, Real ang_freq, Real heading,
                         Real range_end, Real src_depth, int n_elem);

}  // namespace pemarch
