// The results archive: which record a heading's pressures land in and its
// exact bytes, the header marker check, cells off their axes (nothing written,
// one console record), values within rounding of a cell edge (one note per
// run), the fallback file's appended records, and an empty archive.  The archive files are byte
// fixtures written here.
#include <fcntl.h>
#include <fenv.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "io/run_end.h"
#include "io/units.h"
#include "output/output.h"
#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ScratchDir;

constexpr char archive_name[] = "ARYRESPd.res";
constexpr char fallback_name[] = "ARYRESPs.res";

std::string bytes_of(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

std::string length_field(int length) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &length, 4);
  return bytes;
}

// Record 1: range 1..10 km in 10 cells, frequency 100 Hz and source depth
// 50 m in one cell each, 360 heading cells; entries 14..19 tagged so that
// their copying shows, entry 20 (the element count) 0 as older tools left it.
std::vector<float> grid_definition() {
  return {1, 1, 10, 10, 100, 100, 1, 50, 50, 1, 0, 359, 360, 14.5, 15.5, 16.5, 17.5, 18.5, 19.5, 0};
}

// An archive of `records` records of 80 + 8 n_elem bytes, all zero but the
// first 80 bytes of record 1.
std::string archive_bytes(const std::vector<float>& definition, int n_elem, long records) {
  std::string bytes(static_cast<std::size_t>(records * (80 + 8 * n_elem)), '\0');
  bytes.replace(0, 80, bytes_of(definition));
  return bytes;
}

// The 20 reals of the data record of a call, on the given grid definition.
std::vector<float> data_header(std::vector<float> definition, float heading, float frequency,
                               float range, float depth, int n_elem) {
  definition[0] = 1;
  definition[1] = heading;
  definition[2] = frequency;
  definition[3] = range;
  definition[4] = depth;
  definition[19] = static_cast<float>(n_elem);
  return definition;
}

// Floating-point faults trap during the call, as they do in the program.
class TrapFaults {
 public:
  TrapFaults() {
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
  ~TrapFaults() { fedisableexcept(FE_ALL_EXCEPT); }
};

// Each test runs in its own scratch directory, since the archive files live
// in the working directory; the previous one is restored afterwards.
class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    pressure_(1) = Complex(1.5f, -2.25f);
    pressure_(2) = Complex(3.0e-5f, 4.0e5f);
    pressure_(3) = Complex(-7.0f, 0.125f);
  }
  ~ArchiveTest() override { std::filesystem::current_path(previous_); }

  std::vector<float> pressure_floats(int n_elem) const {
    std::vector<float> values;
    for (int i = 1; i <= n_elem; ++i) {
      values.push_back(static_cast<float>(pressure_(i).real()));
      values.push_back(static_cast<float>(pressure_(i).imag()));
    }
    return values;
  }

  // One archive call at `frequency` Hz with traps on; returns what it printed.
  std::string call(float frequency, Real heading, Real range_end, Real src_depth, int n_elem) {
    const Real ang_freq = static_cast<Real>(frequency) * static_cast<Real>(6.2831855f);
    std::fflush(stdout);
    const int saved = dup(1);
    const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(console, 1);
    close(console);
    auto restore = [&] {
      dup2(saved, 1);
      close(saved);
    };
    try {
      TrapFaults traps;
      outhlad(units_, header_, ang_freq, heading, range_end, src_depth, n_elem, pressure_);
    } catch (...) {
      restore();
      throw;
    }
    restore();
    std::string text = dir_.read("console.txt");
    std::filesystem::remove(dir_ / "console.txt");
    return text;
  }

  ScratchDir dir_;
  std::filesystem::path previous_;
  Units units_;
  ArchiveHeader header_;
  Column<Complex> pressure_{max_elem};
};

TEST_F(ArchiveTest, WritesTheRecordOfItsCellAndNothingElse) {
  // Range 5000 m is cell 5, heading 45.5 cell 46: record 1 + 5 + 10 x 45 = 456.
  // 5 km is also where cell 4 ends: a range a rounding lower would be there.
  const std::string before = archive_bytes(grid_definition(), 2, 3601);
  dir_.write(archive_name, before);
  EXPECT_EQ(call(100, 45.5, 5000, 50, 2),
            "    Warning: on a cell edge within rounding: range 5000 m between cells 4 and 5,"
            " archived in 5\r\n");

  std::string expected = before;
  expected.replace(455 * 96, 96,
                   bytes_of(data_header(grid_definition(), 45.5, 100, 5000, 50, 2)) +
                       bytes_of(pressure_floats(2)));
  EXPECT_EQ(dir_.read(archive_name), expected);
  EXPECT_FALSE(dir_.exists(fallback_name));
  EXPECT_EQ(header_.entries[1], 45.5f);
}

TEST_F(ArchiveTest, HeadingsRangesAndMarkers) {
  header_.told_cell_edge = true;  // the values on cell edges: NotesValuesOnACellEdgeOnce
  const std::string stop_record = "  ERROR outhlad - No header info found ";
  struct Case {
    float marker;
    Real heading;
    Real range_end;
    long record;  // 0: the run stops
  } cases[] = {
      {1.0f, -90, 5000, 1 + 5 + 10 * 270},      // -90 + 360 = 270: cell 271
      {1.0f, 0, 1000, 2},                       // the first cell of every axis
      {1.0f, 359.9, 10000, 1 + 10 + 10 * 359},  // the last cell of every axis
      {1.9f, 45.5, 5000, 456},                  // integer part 1
      {0.99f, 45.5, 5000, 0},
      {2.0f, 45.5, 5000, 0},
      {-1.0f, 45.5, 5000, 0},
      {std::numeric_limits<float>::quiet_NaN(), 45.5, 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("marker " + std::to_string(c.marker) + ", heading " + std::to_string(c.heading));
    std::vector<float> definition = grid_definition();
    definition[0] = c.marker;
    const std::string before = archive_bytes(definition, 3, 3601);
    dir_.write(archive_name, before);
    std::string expected = before;
    if (c.record == 0) {
      try {
        call(100, c.heading, c.range_end, 50, 3);
        ADD_FAILURE() << "the run goes on";
      } catch (const RunStop& stop) {
        EXPECT_EQ(stop.console_records, std::vector<std::string>{stop_record});
      }
    } else {
      EXPECT_EQ(call(100, c.heading, c.range_end, 50, 3), "");
      expected.replace((c.record - 1) * 104, 104,
                       bytes_of(data_header(definition, static_cast<float>(c.heading), 100,
                                            static_cast<float>(c.range_end), 50, 3)) +
                           bytes_of(pressure_floats(3)));
    }
    EXPECT_EQ(dir_.read(archive_name), expected);
  }
}

TEST_F(ArchiveTest, CellOffItsAxisWritesNothingAndSaysSo) {
  header_.told_cell_edge = true;  // the values on cell edges: NotesValuesOnACellEdgeOnce
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string console;
    Real heading, range_end;
    float frequency;
    int n_elem;
    std::vector<std::pair<int, float>> definition;  // entries changed in record 1
  };
  // clang-format off
  const Case cases[] = {
      {"    Nothing archived for heading   45.50000     range cell          11\r\n",
       45.5, 11000, 100, 2, {}},
      {"    Nothing archived for heading   45.50000     range cell           0\r\n",
       45.5, 500, 100, 2, {}},
      {"    Nothing archived for heading   360.0000     heading cell         361\r\n",
       360, 5000, 100, 2, {}},
      {"    Nothing archived for heading  -400.0000     range cell          11 heading cell"
       "         -39\r\n",
       -400, 11000, 100, 2, {}},
      // Frequency axis 50..100 Hz in 2 cells: 200 Hz lies in cell 4.
      {"    Nothing archived for heading   45.50000     frequency cell           4\r\n",
       45.5, 5000, 200, 2, {{5, 50}, {6, 100}, {7, 2}}},
      // Equal ends with several cells: no cell width, no cell.
      {"    Nothing archived for heading   45.50000     range cell           0\r\n",
       45.5, 5000, 100, 2, {{2, 5}, {3, 5}}},
      // A count that is not a number accepts no cell.
      {"    Nothing archived for heading   45.50000     depth cell           1\r\n",
       45.5, 5000, 100, 2, {{9, 60}, {10, nan}}},
      // Cells on their axes, but a record number beyond any file.
      {"    Nothing archived for heading   359.5000     record beyond the file size limit\r\n",
       359.5, 0, 100, 2,
       {{2, 0}, {3, 1e6}, {4, 16777216}, {6, 200}, {7, 16777216}, {9, 60}, {10, 16777216}}},
      {"    Nothing archived for heading   45.50000     elements         101\r\n",
       45.5, 5000, 100, max_elem + 1, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    std::vector<float> definition = grid_definition();
    for (const auto& [entry, value] : c.definition) definition[entry - 1] = value;
    const int n = std::min(c.n_elem, max_elem);
    const std::string before = archive_bytes(definition, n, 3601);
    dir_.write(archive_name, before);
    EXPECT_EQ(call(c.frequency, c.heading, c.range_end, 50, c.n_elem), c.console);
    EXPECT_EQ(dir_.read(archive_name), before);
    EXPECT_FALSE(dir_.exists(fallback_name));
  }
}

TEST_F(ArchiveTest, RecordsWithoutElementsAreTheHeaderAlone) {
  header_.told_cell_edge = true;  // the values on cell edges: NotesValuesOnACellEdgeOnce
  const std::string before = archive_bytes(grid_definition(), 0, 3601);
  dir_.write(archive_name, before);
  EXPECT_EQ(call(100, 45.5, 5000, 50, 0), "");
  std::string expected = before;
  expected.replace(455 * 80, 80, bytes_of(data_header(grid_definition(), 45.5, 100, 5000, 50, 0)));
  EXPECT_EQ(dir_.read(archive_name), expected);
}

TEST_F(ArchiveTest, NotesValuesOnACellEdgeOnce) {
  // Axes with literal edges: range cells of 1 km from 1 km, frequency cells of
  // 5 Hz from 60 Hz, depth cells of 10 m from 40 m.  85 Hz is stored as
  // 84.99999 (the angular frequency over 2 pi in single precision), in the
  // cell below 85; a double-precision state keeps it at 85.
  struct Case {
    float frequency;
    Real range_end, src_depth;
    std::string console;
  } cases[] = {
      {85, 5500, 45,
       sizeof(Real) == 4 ? "    Warning: on a cell edge within rounding: frequency 84.99999 Hz"
                           " between cells 5 and 6, archived in 5\r\n"
                         : "    Warning: on a cell edge within rounding: frequency 85 Hz"
                           " between cells 5 and 6, archived in 6\r\n"},
      {87.5, 5000, 50,
       "    Warning: on a cell edge within rounding: range 5000 m between cells 4 and 5,"
       " archived in 5; source depth 50 m between cells 1 and 2, archived in 2\r\n"},
      {87.5, 5500, 45, ""},
      {62, 5000.01f, 45.001f, ""},  // a hundredth of a metre is no rounding
  };
  std::vector<float> definition = grid_definition();
  definition[4] = 60, definition[5] = 100, definition[6] = 9;
  definition[7] = 40, definition[8] = 60, definition[9] = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    dir_.write(archive_name, archive_bytes(definition, 2, 1 + 10 * 9 * 3 * 360));
    header_ = ArchiveHeader{};
    EXPECT_EQ(call(c.frequency, 45.5, c.range_end, c.src_depth, 2), c.console);
    EXPECT_EQ(call(c.frequency, 90.5, c.range_end, c.src_depth, 2), "");  // once per run
  }
}

TEST_F(ArchiveTest, WithoutAnArchiveEachHeadingIsAppendedToTheFallback) {
  struct Case {
    int n_elem;
    bool archive_is_directory;  // present but not openable as a file
  } cases[] = {{3, false}, {0, false}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n_elem " + std::to_string(c.n_elem));
    std::filesystem::remove_all(archive_name);
    if (c.archive_is_directory) std::filesystem::create_directory(archive_name);
    // An earlier whole record of another length (another tool's bytes, say)
    // stays, and the run's records follow it.
    const std::string earlier = length_field(4) + "abcd" + length_field(4);
    dir_.write(fallback_name, earlier);

    // An archive that is there but cannot be written is named, once.
    EXPECT_EQ(call(100, 45.5, 5000, 50, c.n_elem),
              c.archive_is_directory ? "    Warning: ARYRESPd.res exists but cannot be written (it "
                                       "is a directory): the records go to ARYRESPs.res\r\n"
                                     : "");
    EXPECT_EQ(call(250, -90, 7500, 20, c.n_elem), "");

    const int length = 80 + 8 * c.n_elem;
    std::vector<float> first(20, 0.0f), second(20, 0.0f);
    first = data_header(first, 45.5, 100, 5000, 50, c.n_elem);
    second = data_header(second, -90, 250, 7500, 20, c.n_elem);
    const std::string pressures = bytes_of(pressure_floats(c.n_elem));
    EXPECT_EQ(dir_.read(fallback_name),
              earlier + length_field(length) + bytes_of(first) + pressures + length_field(length) +
                  length_field(length) + bytes_of(second) + pressures + length_field(length));
    EXPECT_EQ(std::filesystem::file_size(fallback_name), earlier.size() + 2 * (88u + 8 * c.n_elem));
    // The fallback leaves the header block alone.
    EXPECT_EQ(header_.entries, ArchiveHeader{}.entries);
  }
}

TEST_F(ArchiveTest, ArchiveWithoutRecordOneIsFatal) {
  for (std::size_t size : {0, 40}) {
    dir_.write(archive_name, std::string(size, '\0'));
    try {
      call(100, 45.5, 5000, 50, 2);
      ADD_FAILURE() << "no failure for an archive of " << size << " bytes";
    } catch (const IoFailure& failure) {
      EXPECT_EQ(failure.number, 36);
      EXPECT_NE(failure.diagnostic.find(
                    "attempt to access non-existent record, unit 10, file ARYRESPd.res"),
                std::string::npos)
          << failure.diagnostic;
    }
    EXPECT_FALSE(dir_.exists(fallback_name));
  }
}

}  // namespace
}  // namespace pemarch
