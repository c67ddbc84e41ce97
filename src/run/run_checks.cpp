// Checks that setup makes before anything is written: where the main march
// ends, array elements at the source, and units that name one file.
#include <fenv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "io/file_identity.h"
#include "io/messages.h"
#include "io/run_end.h"
#include "output/output.h"
#include "run/array_phase.h"
#include "run/run.h"

namespace pemarch {

RangeSum march_range_sum(Real dr, Real range_max) {
  // Within one binade the increment of a step changes at most once (after a
  // first step that is a rounding tie of the binade's spacing), so once two
  // steps inside the binade have added the same, every later step adds it too
  // and the run of steps to the binade's top is taken at once, exactly.
  using limits = std::numeric_limits<Real>;
  RangeSum sum;
  Real range = dr;
  Real previous_increment = 0;  // of the last step made inside the current binade, else 0
  do {
    if (dr > limits::max() - range) return sum;  // the march ends with the overflow fault
    Real next = range + dr;
    if (!(next > range)) {
      sum.reaches = false;
      return sum;
    }
    const Real increment = next - range;
    const bool within_binade = std::ilogb(range) == std::ilogb(next);
    range = next;
    const bool steady = within_binade && increment == previous_increment;
    previous_increment = within_binade ? increment : 0;
    if (!steady) continue;
    const int exponent = std::ilogb(range);
    if (exponent + 1 >= limits::max_exponent) continue;
    const Real limit = std::min(std::ldexp(Real(1), exponent + 1), range_max);
    if (!(range < limit)) continue;
    const double steps = std::floor((static_cast<double>(limit) - range) / increment) - 1;
    if (steps > 0) range = static_cast<Real>(range + steps * increment);
  } while (range_max > range);
  sum.end = range;
  return sum;
}

void refuse_element_at_source(const ArrayPhase& array, Real range_end) {
  Column<Real> elem_range(max_elem);
  int at_source = 0;
  Real heading = 0;
  {
    // The ranges the array phase will compute, with the traps held: a fault in
    // them stays where the array phase meets it.
    const HeldTraps held;
    for (int f = 1; f <= array.n_heading && at_source == 0; ++f) {
      element_ranges(elem_range, range_end, array.elem_offset, array.n_elem, array.heading_deg(f));
      for (int l = 2; l <= array.n_elem && at_source == 0; ++l) {
        if (elem_range(l) == 0) {
          at_source = l;
          heading = array.heading_deg(f);
        }
      }
    }
  }
  if (at_source == 0) return;
  refuse(MessageId::element_at_source, {at_source, static_cast<double>(heading)});
}

namespace {

// A file the run writes (or reads: unit 1), with the unit that writes it.
struct NamedFile {
  std::string unit;
  UnitFile file;
};

// The refusal when two of `files` (unit 1 first) are one file.
void refuse_one_file(const std::vector<NamedFile>& files, int run_mode) {
  // Devices, directories and pipes are no files to overwrite (FORT2 and
  // FORT3 may both be /dev/null).
  std::vector<FileIdentity> ids;
  for (const NamedFile& file : files) ids.push_back(file_identity(file.file.path));
  auto overwritable = [](const FileIdentity& id) {
    return id.kind == FileIdentity::Kind::absent || id.regular;
  };
  for (std::size_t b = 1; b < files.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      if (!overwritable(ids[b]) || !same_file(ids[a], ids[b])) continue;
      // The archive is opened for writing, the fallback for appending, but
      // only one of them in a run: as one file they harm nothing.
      if (run_mode == 3 && a > 0) continue;
      refuse(MessageId::units_one_file, {files[b].unit, shown_file_name(files[b].file.name),
                                         files[a].unit, shown_file_name(files[a].file.name)});
    }
  }
}

}  // namespace

void refuse_shared_files(Units& units, int run_mode) {
  // The files this run mode writes, each with the unit that writes it; unit 1
  // is read.  A unit the run mode does not use is left alone: it creates no file.
  std::vector<NamedFile> files{{"unit 1", units.input.file()}};
  if (run_mode == 1) files.push_back({"unit 2", units.tl_file.file()});
  if (run_mode == 1 || run_mode == 2) files.push_back({"unit 3", units.field_file.file()});
  if (run_mode == 3) {
    files.push_back({"the results archive", units.archive});
    files.push_back({"the fallback archive", units.fallback});
  }
  refuse_one_file(files, run_mode);
}

void refuse_shared_files(Units& units, int run_mode, const std::vector<SourceDepth>& depths) {
  if (run_mode == 3) return refuse_shared_files(units, run_mode);
  std::vector<NamedFile> files{{"unit 1", units.input.file()}};
  for (const SourceDepth& depth : depths) {
    const std::string of = " of source depth " + depth.text;
    if (run_mode == 1) files.push_back({"unit 2" + of, depth.units->tl_file.file()});
    if (run_mode == 1 || run_mode == 2)
      files.push_back({"unit 3" + of, depth.units->field_file.file()});
  }
  refuse_one_file(files, run_mode);
}

}  // namespace pemarch
