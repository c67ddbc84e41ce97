// The results archive of run mode 3: the pressures of one heading go to the
// record of this run's cell (range, frequency, source depth, heading) in the
// direct-access file "ARYRESPd.res", whose record 1 defines the cells, or are
// appended to "ARYRESPs.res" when that file cannot be opened.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/free_format.h"
#include "io/messages.h"
#include "io/records.h"
#include "io/run_end.h"
#include "output/archive_cell.h"
#include "output/archive_damage.h"
#include "output/archive_layout.h"
#include "output/output.h"
#include "state/grid_rules.h"

namespace pemarch {

static_assert(archive_layout::max_elements == max_elem,
              "an archive record holds the elements of one array");

namespace {

namespace layout = archive_layout;

// The shortest text that reads back as the same single-precision value.
std::string shortest(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

// The pressures as the single-precision pairs the records hold.
std::span<const std::byte> pressure_bytes(int n_elem, const Column<Complex>& elem_pressure,
                                          std::array<float, 2 * max_elem>& values) {
  for (int i = 1; i <= n_elem; ++i) {
    values[2 * (i - 1)] = static_cast<float>(elem_pressure(i).real());
    values[2 * (i - 1) + 1] = static_cast<float>(elem_pressure(i).imag());
  }
  return std::as_bytes(std::span(values.data(), static_cast<std::size_t>(2 * n_elem)));
}

// Entries 1 to 5 and 20 of a data record: marker, heading, frequency, range,
// source depth and element count.
void set_data_entries(layout::Header& block, Real heading, Real frequency, Real range_end,
                      Real src_depth, int n_elem) {
  layout::entry(block, layout::written_marker) = 1.0f;
  layout::entry(block, layout::heading_deg) = static_cast<float>(heading);
  layout::entry(block, layout::frequency_hz) = static_cast<float>(frequency);
  layout::entry(block, layout::range_m) = static_cast<float>(range_end);
  layout::entry(block, layout::source_depth_m) = static_cast<float>(src_depth);
  layout::entry(block, layout::elements) = static_cast<float>(n_elem);
}

// The console record that names the heading and each cell outside its axis.
std::vector<TextRecord> cells_outside(Real heading, const long (&cells)[4],
                                      const long (&counts)[4]) {
  static constexpr std::string_view names[4] = {"range cell", "frequency cell", "depth cell",
                                                "heading cell"};
  std::vector<TextRecord> records =
      compose(MessageId::archive_cell_outside, {static_cast<float>(heading)});
  for (int k = 0; k < 4; ++k)
    if (cells[k] < 1 || cells[k] > counts[k])
      records.back().text(names[k]).integer(static_cast<int>(cells[k]));
  return records;
}

// The first signed_bytes of the file, where pemarch-archive's signature
// stands, or nothing when the file is shorter.  Record 1 of a run of fewer
// than two elements is shorter than that: the rest is read from record 2.
std::optional<std::array<std::byte, layout::signed_bytes>> first_bytes(DirectAccessFile& archive,
                                                                      std::int64_t file_size) {
  if (file_size < layout::signed_bytes) return std::nullopt;
  std::array<std::byte, layout::signed_bytes> bytes{};
  const long in_first = std::min<long>(archive.record_bytes(), layout::signed_bytes);
  archive.read(1, std::span(bytes).first(static_cast<std::size_t>(in_first)));
  if (in_first < layout::signed_bytes)
    archive.read(2, std::span(bytes).subspan(static_cast<std::size_t>(in_first)));
  return bytes;
}

// Whether the archive was made for records of this run's element count
// (archive_damage.h); a mismatch is reported once per run.
bool made_for_this_run(Units& units, ArchiveHeader& header, DirectAccessFile& archive,
                       int n_elem) {
  const std::int64_t file_size = archive.size();
  const auto verdict = archive_made_for_another_count(
      units.archive, header.entries, file_size, first_bytes(archive, file_size), n_elem);
  if (!verdict) return true;
  if (!header.told_element_count) {
    header.told_element_count = true;
    say(units, verdict->id, verdict->records);
  }
  return false;
}

// The console record of a frequency, range or source depth so close to a
// cell edge that the rounding of the stored value may have carried it
// across: the record may stand in the neighbour of the cell the user meant.
// Names each such value, as stored, and the cells on both sides; nothing
// when no value is that close.  `values` are those the cells are worked out
// from.
std::optional<ArchiveVerdict> cell_edges(const layout::Header& grid, const double (&values)[3],
                                         const float (&stored)[3], const long (&counts)[3]) {
  static constexpr const char* names[3] = {"range", "frequency", "source depth"};
  static constexpr const char* unit_names[3] = {"m", "Hz", "m"};
  static constexpr int firsts[3] = {layout::range_first, layout::freq_first, layout::depth_first};
  std::string notes;
  for (int k = 0; k < 3; ++k) {
    const float first = layout::entry(grid, firsts[k]);
    const float last = layout::entry(grid, firsts[k] + 1);
    const auto [below, above] = layout::cells_around(values[k], first, last, counts[k]);
    if (below == above) continue;
    notes += std::string(notes.empty() ? "" : ";") + " " + names[k] + " " + shortest(stored[k]) +
             " " + unit_names[k] + " between cells " + std::to_string(below) + " and " +
             std::to_string(above) + ", archived in " +
             std::to_string(layout::axis_cell(values[k], first, last, counts[k]));
  }
  if (notes.empty()) return std::nullopt;
  return ArchiveVerdict{MessageId::archive_cell_edge,
                        compose(MessageId::archive_cell_edge, {notes})};
}

}  // namespace

Real archived_frequency(Real ang_freq) { return ang_freq / static_cast<Real>(layout::two_pi); }

std::optional<ArchiveVerdict> elements_refused(Real heading, int n_elem, int held) {
  if (n_elem >= 0 && n_elem <= held) return std::nullopt;
  return ArchiveVerdict{
      MessageId::archive_elements_beyond,
      compose(MessageId::archive_elements_beyond, {static_cast<float>(heading), n_elem})};
}

ArchiveCell archive_cell(const layout::Header& grid, Real ang_freq, Real heading, Real range_end,
                         Real src_depth, int n_elem) {
  const Real frequency = archived_frequency(ang_freq);
  const long counts[4] = {layout::integer_part(layout::entry(grid, layout::range_count)),
                          layout::integer_part(layout::entry(grid, layout::freq_count)),
                          layout::integer_part(layout::entry(grid, layout::depth_count)),
                          layout::heading_axis_cells};
  // The range axis is in km.
  const double axis_values[3] = {static_cast<double>(range_end) / 1000.0,
                                 static_cast<double>(frequency), static_cast<double>(src_depth)};
  const long cells[4] = {
      layout::axis_cell(axis_values[0], grid[1], grid[2], counts[0]),
      layout::axis_cell(axis_values[1], grid[4], grid[5], counts[1]),
      layout::axis_cell(axis_values[2], grid[7], grid[8], counts[2]),
      layout::heading_cell(static_cast<double>(heading),
                           layout::integer_part(layout::entry(grid, layout::heading_count)))};

  // A cell outside its axis would land on another cell's record, on the grid
  // definition or before the file: nothing is archived.
  ArchiveCell cell;
  for (int k = 0; k < 4; ++k) {
    if (cells[k] < 1 || cells[k] > counts[k]) {
      cell.refused = {MessageId::archive_cell_outside, cells_outside(heading, cells, counts)};
      return cell;
    }
  }
  std::int64_t record = 0;
  if (!layout::record_number(cells[0], cells[1], cells[2], cells[3], counts[0], counts[1],
                             counts[2], layout::record_bytes(n_elem), record) ||
      record <= 1) {
    cell.refused = {MessageId::archive_record_beyond_limit,
                    compose(MessageId::archive_record_beyond_limit, {static_cast<float>(heading)})};
    return cell;
  }
  cell.record = record;
  cell.on_edge = cell_edges(
      grid, axis_values,
      {static_cast<float>(range_end), static_cast<float>(frequency), static_cast<float>(src_depth)},
      {counts[0], counts[1], counts[2]});
  return cell;
}

void outhlad(Units& units, ArchiveHeader& header, Real ang_freq, Real heading, Real range_end,
             Real src_depth, int n_elem, const Column<Complex>& elem_pressure) {
  const Real frequency = archived_frequency(ang_freq);

  // Setup bounds the element count; never read beyond the pressures held.
  if (const auto refused = elements_refused(heading, n_elem, elem_pressure.extent())) {
    say(units, refused->id, refused->records);
    return;
  }
  std::array<float, 2 * max_elem> values{};
  const std::span<const std::byte> pressures = pressure_bytes(n_elem, elem_pressure, values);

  DirectAccessFile archive;
  if (archive.open_existing(units.archive, archive_unit, 2 * n_elem + 20) != 0) {
    // No archive to address: append the record, marked and labelled as a data
    // record, so that a reader can tell the headings and runs apart.
    tell_archive_passed_over(units, header);
    if (!fallback_may_be_written(units, header)) return;
    layout::Header block{};
    set_data_entries(block, heading, frequency, range_end, src_depth, n_elem);
    append_unformatted(units.fallback, archive_unit, {std::as_bytes(std::span(block)), pressures});
    ++units.fallback_records;
    return;
  }

  // Record 1 defines the cells; it is read anew on every call, since other
  // runs share the archive.
  layout::Header& entries = header.entries;
  archive.read(1, std::as_writable_bytes(std::span(entries)));
  if (layout::integer_part(layout::entry(entries, layout::marker)) != 1)
    refuse(MessageId::archive_no_header, {});
  if (!made_for_this_run(units, header, archive, n_elem)) return;
  if (!archive_may_be_written(units, header, archive)) return;

  // The run goes on when nothing is archived for this heading.
  const ArchiveCell cell = archive_cell(entries, ang_freq, heading, range_end, src_depth, n_elem);
  if (cell.refused) {
    say(units, cell.refused->id, cell.refused->records);
    return;
  }
  if (cell.on_edge && !header.told_cell_edge) {
    header.told_cell_edge = true;
    say(units, cell.on_edge->id, cell.on_edge->records);
  }

  set_data_entries(entries, heading, frequency, range_end, src_depth, n_elem);
  // One positioned write of the whole record: runs that fill the same archive
  // at once never interleave their records.
  archive.write(cell.record, {std::as_bytes(std::span(entries)), pressures});
  ++units.archive_records;
  archive.close();
}

}  // namespace pemarch
