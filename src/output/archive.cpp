// The results archive of run mode 3: the pressures of one heading go to the
// record of this run's cell (range, frequency, source depth, heading) in the
// direct-access file "ARYRESPd.res", whose record 1 defines the cells, or are
// appended to "ARYRESPs.res" when that file cannot be opened.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "io/free_format.h"
#include "io/records.h"
#include "io/run_end.h"
#include "output/output.h"
#include "state/numeric.h"

namespace pemarch {

namespace {

constexpr int archive_unit = 10;
constexpr char archive_name[] = "ARYRESPd.res";
constexpr char fallback_name[] = "ARYRESPs.res";
constexpr float two_pi = 6.2831855f;  // Hz = (rad/s) / two_pi, in single precision
constexpr int heading_cells = 360;    // one-degree cells from 0 degrees

// The integer part of a header entry, truncated toward zero.  An entry that is
// not a number or lies beyond the 4-byte range gives 0, which no axis accepts;
// the conversion must not raise the invalid-operation trap.
long integer_part(float entry) {
  if (!std::isfinite(entry) || std::fabs(entry) >= 2147483648.0f) return 0;
  return static_cast<long>(entry);
}

// The cell of value v on an axis of n cells from a (cell 1) to b (cell n):
// floor((v - a) / step) + 1, the step (b - a) / (n - 1) formed first, in double.
// An axis whose step is zero or not a number has no cell for v: 0.
long axis_cell(double v, float a, float b, long n) {
  if (n == 1) return 1;
  if (!std::isfinite(v) || !std::isfinite(a) || !std::isfinite(b)) return 0;
  const double step =
      (static_cast<double>(b) - static_cast<double>(a)) / static_cast<double>(n - 1);
  if (step == 0.0) return 0;
  return trunc_to_int(std::floor((v - static_cast<double>(a)) / step) + 1.0);
}

// Headings fall into one-degree cells from 0 degrees, negative headings
// counted from 360; a heading axis of one cell takes every heading.
long heading_cell(double heading, long n_heading) {
  if (n_heading == 1) return 1;
  if (!std::isfinite(heading)) return 0;
  if (heading < 0.0) heading += 360.0;
  return trunc_to_int(std::floor(heading) + 1.0);
}

// Record 1 + range_cell + n_range ((depth_cell - 1) + n_depth ((freq_cell - 1)
// + n_freq (heading_cell - 1))): range varies fastest, heading slowest.  False
// when the record would lie beyond what a file offset can address.
bool record_number(long range_cell, long freq_cell, long depth_cell, long head_cell, long n_range,
                   long n_freq, long n_depth, long record_bytes, std::int64_t& record) {
  std::int64_t n = head_cell - 1;
  bool overflow = __builtin_mul_overflow(n, static_cast<std::int64_t>(n_freq), &n);
  overflow = overflow || __builtin_add_overflow(n, freq_cell - 1, &n);
  overflow = overflow || __builtin_mul_overflow(n, static_cast<std::int64_t>(n_depth), &n);
  overflow = overflow || __builtin_add_overflow(n, depth_cell - 1, &n);
  overflow = overflow || __builtin_mul_overflow(n, static_cast<std::int64_t>(n_range), &n);
  overflow = overflow || __builtin_add_overflow(n, range_cell, &n);
  // Record n starts at byte (n - 1) x record_bytes, which must fit a file offset.
  std::int64_t offset = 0;
  overflow =
      overflow || __builtin_mul_overflow(n, static_cast<std::int64_t>(record_bytes), &offset);
  record = n + 1;
  return !overflow;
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
void set_data_entries(std::array<float, 20>& block, Real heading, Real frequency, Real range_end,
                      Real src_depth, int n_elem) {
  block[0] = 1.0f;
  block[1] = static_cast<float>(heading);
  block[2] = static_cast<float>(frequency);
  block[3] = static_cast<float>(range_end);
  block[4] = static_cast<float>(src_depth);
  block[19] = static_cast<float>(n_elem);
}

// One console record that names the heading and each cell outside its axis.
void report_cells_outside(Units& units, Real heading, const long (&cells)[4],
                          const long (&counts)[4]) {
  static constexpr std::string_view names[4] = {"range cell", "frequency cell", "depth cell",
                                                "heading cell"};
  TextRecord record;
  record.text("   Nothing archived for heading").real(static_cast<float>(heading));
  for (int k = 0; k < 4; ++k)
    if (cells[k] < 1 || cells[k] > counts[k])
      record.text(names[k]).integer(static_cast<int>(cells[k]));
  write_record(units.console, record);
}

}  // namespace

void outhlad(Units& units, ArchiveHeader& header, Real ang_freq, Real heading, Real range_end,
             Real src_depth, int n_elem, const Column<Complex>& elem_pressure) {
  const Real frequency = ang_freq / static_cast<Real>(two_pi);

  // Setup bounds the element count; never read beyond the pressures held.
  if (n_elem < 0 || n_elem > elem_pressure.extent()) {
    write_record(units.console, TextRecord()
                                    .text("   Nothing archived for heading")
                                    .real(static_cast<float>(heading))
                                    .text("elements")
                                    .integer(n_elem));
    return;
  }
  std::array<float, 2 * max_elem> values{};
  const std::span<const std::byte> pressures = pressure_bytes(n_elem, elem_pressure, values);

  DirectAccessFile archive;
  if (archive.open_existing(archive_name, archive_unit, 2 * n_elem + 20) != 0) {
    // No archive to address: append the record, marked and labelled as a data
    // record, so that a reader can tell the headings and runs apart.
    std::array<float, 20> block{};
    set_data_entries(block, heading, frequency, range_end, src_depth, n_elem);
    append_unformatted(fallback_name, archive_unit, {std::as_bytes(std::span(block)), pressures});
    return;
  }

  // Record 1 defines the cells; it is read anew on every call, since other
  // runs share the archive.
  auto& entries = header.entries;
  archive.read(1, std::as_writable_bytes(std::span(entries)));
  if (integer_part(entries[0]) != 1)
    stop_run({std::string(TextRecord().text(" ERROR outhlad - No header info found ").str())});

  const long counts[4] = {integer_part(entries[3]), integer_part(entries[6]),
                          integer_part(entries[9]), heading_cells};
  const long cells[4] = {
      axis_cell(static_cast<double>(range_end) / 1000.0, entries[1], entries[2], counts[0]),
      axis_cell(static_cast<double>(frequency), entries[4], entries[5], counts[1]),
      axis_cell(static_cast<double>(src_depth), entries[7], entries[8], counts[2]),
      heading_cell(static_cast<double>(heading), integer_part(entries[12]))};

  // A cell outside its axis would land on another cell's record, on the grid
  // definition or before the file: write nothing, and the run goes on.
  for (int k = 0; k < 4; ++k) {
    if (cells[k] < 1 || cells[k] > counts[k]) {
      report_cells_outside(units, heading, cells, counts);
      return;
    }
  }
  std::int64_t record = 0;
  if (!record_number(cells[0], cells[1], cells[2], cells[3], counts[0], counts[1], counts[2],
                     archive.record_bytes(), record) ||
      record <= 1) {
    write_record(units.console, TextRecord()
                                    .text("   Nothing archived for heading")
                                    .real(static_cast<float>(heading))
                                    .text("record beyond the file size limit"));
    return;
  }

  set_data_entries(entries, heading, frequency, range_end, src_depth, n_elem);
  // One positioned write of the whole record: runs that fill the same archive
  // at once never interleave their records.
  archive.write(record, {std::as_bytes(std::span(entries)), pressures});
  archive.close();
}

}  // namespace pemarch
