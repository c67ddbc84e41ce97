// The input check's findings about the archive cells of run mode 3: for
// every source depth and every heading, the record the run would write,
// worked out by the archive routine's own function (output/archive_cell.h)
// from record 1 of the archive and the values the run passes it, and what the
// run would say of it: a cell outside the axes or a record beyond the largest
// file (errors: nothing archived for that heading), a value within rounding
// of a cell edge (a warning, once for each depth).  Read only: only record 1
// of an archive the run would write into is read.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "check/check_parts.h"
#include "output/archive_cell.h"
#include "output/archive_damage.h"
#include "output/archive_layout.h"
#include "run/run.h"

namespace pemarch::check {

namespace {

namespace layout = archive_layout;

// Record 1 of the archive when the run would reach its cells: the archive
// opens, holds record 1's header with its marker, was made for this element
// count and is whole (archive_findings.cpp says why it is not).
std::optional<layout::Header> archive_grid(const CheckedInput& in) {
  const RunFiles& files = in.command.files;
  bool opens = false;
  why_archive_is_passed_over(files.archive, opens);
  if (!opens) return std::nullopt;
  const ForeseenArchive foreseen =
      foresee_archive(files.archive, files.fallback, in.state.array.n_elem);
  if (!foreseen.verdicts.empty() || foreseen.header_missing) return std::nullopt;
  layout::Header grid{};
  std::ifstream file(files.archive.path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(grid.data()), layout::header_bytes)) return std::nullopt;
  return grid;
}

// A source depth the run archives, and its name in the messages about it.
struct ArchivedDepth {
  Real depth;
  MessageDepth name;
};

std::vector<ArchivedDepth> archived_depths(const CheckedInput& in) {
  if (in.depths.empty()) return {{in.state.grid.src_depth, {}}};
  std::vector<ArchivedDepth> depths;
  for (std::size_t d = 0; d < in.depths.size(); ++d) {
    const Real depth = static_cast<Real>(in.depth_values[d]);
    depths.push_back({depth, messages_depth(in.command, in.depths[d], depth)});
  }
  return depths;
}

// A finding about one source depth of a run of several: its text begins
// "source depth Z: " and its report names the depth (none: as it is).
Finding depth_finding(MessageId id, const MessagePlace& place, std::vector<std::string> lines,
                      const MessageDepth& depth) {
  if (depth.named() && !lines.empty())
    lines.front() = "source depth " + depth.text + ": " + lines.front();
  return {id, place, std::move(lines), depth};
}

}  // namespace

std::vector<std::string> run_lines(const std::vector<TextRecord>& records) {
  std::vector<std::string> lines;
  for (const TextRecord& record : records) {
    std::string line = phrase(record.str());
    constexpr std::string_view warning_lead = "Warning: ";
    if (lines.empty() && line.starts_with(warning_lead)) line.erase(0, warning_lead.size());
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

void warn_archive_cells(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const ArrayPhase& array = in.state.array;
  if (grid.run_mode != 3 || array.n_heading < 1) return;
  // The range at which the main march ends, as the run reaches it; none when
  // the march ends with a fault first.
  const std::optional<Real> range_end = march_range_sum(grid.dr, grid.range_max).end;
  if (!range_end) return;
  const std::optional<layout::Header> archive = archive_grid(in);
  const std::vector<ArchivedDepth> depths = archived_depths(in);
  const MessagePlace place = place_of(in.log, InputRecord::source_line, 4);
  std::vector<char> told_edge(depths.size(), 0);
  // In the run's order: heading after heading, each depth's record in turn.
  for (int f = 1; f <= array.n_heading; ++f) {
    const Real heading = array.heading_deg(f);
    for (std::size_t d = 0; d < depths.size(); ++d) {
      auto say = [&](const ArchiveVerdict& verdict) {
        out.push_back(depth_finding(verdict.id, place, run_lines(verdict.records), depths[d].name));
      };
      if (const auto refused =
              elements_refused(heading, array.n_elem, array.elem_pressure.extent())) {
        say(*refused);
        continue;
      }
      if (!archive) continue;
      const ArchiveCell cell =
          archive_cell(*archive, grid.ang_freq, heading, *range_end, depths[d].depth, array.n_elem);
      if (cell.refused) {
        say(*cell.refused);
      } else if (cell.on_edge && !told_edge[d]) {
        told_edge[d] = 1;
        say(*cell.on_edge);
      }
    }
  }
}

}  // namespace pemarch::check
