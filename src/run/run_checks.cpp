// Checks that setup makes before anything is written: where the main march
// ends, array elements at the source, and units that name one file.
#include <fenv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "io/free_format.h"
#include "io/run_end.h"
#include "output/output.h"
#include "run/run.h"

namespace pemarch {

namespace {

[[noreturn]] void refuse(const std::string& text) {
  stop_run({std::string(TextRecord().text(text).str())});
}

// A file name short enough for a console record.
std::string shown_name(const std::string& name) {
  return name.size() <= 60 ? name : "..." + name.substr(name.size() - 57);
}

// What decides whether two unit names are one file: the device and inode of
// an existing regular file, or, before creation, the path itself.  Devices,
// directories and pipes are no files to overwrite (FORT2 and FORT3 may both
// be /dev/null).
struct FileKey {
  enum class Kind { regular, absent, other } kind = Kind::other;
  dev_t device = 0;
  ino_t inode = 0;
  std::filesystem::path path;
};

FileKey file_key(const std::string& name) {
  FileKey key;
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) {
      key.kind = FileKey::Kind::regular;
      key.device = info.st_dev;
      key.inode = info.st_ino;
    }
    return key;
  }
  if (errno != ENOENT) return key;
  std::error_code error;
  key.path = std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error);
  if (!error) key.kind = FileKey::Kind::absent;
  return key;
}

bool same_file(const FileKey& a, const FileKey& b) {
  if (a.kind == FileKey::Kind::regular && b.kind == FileKey::Kind::regular)
    return a.device == b.device && a.inode == b.inode;
  return a.kind == FileKey::Kind::absent && b.kind == FileKey::Kind::absent && a.path == b.path;
}

}  // namespace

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
  char text[200];
  std::snprintf(text, sizeof text,
                "   Array element %d lies at the source (range 0) for heading %g,"
                " where the pressure has no value",
                at_source, static_cast<double>(heading));
  refuse(text);
}

void refuse_shared_files(Units& units, int run_mode) {
  // The files this run mode writes, each with the unit that writes it; unit 1
  // is read.  A unit the run mode does not use is left alone: it creates no file.
  struct Named {
    std::string unit;
    std::string name;
  };
  std::vector<Named> files{{"unit 1", units.input.file_name()}};
  if (run_mode == 1) files.push_back({"unit 2", units.tl_file.file_name()});
  if (run_mode == 1 || run_mode == 2) files.push_back({"unit 3", units.field_file.file_name()});
  if (run_mode == 3) {
    files.push_back({"the results archive", archive_file_name});
    files.push_back({"the fallback archive", fallback_file_name});
  }
  std::vector<FileKey> keys;
  for (const Named& file : files) keys.push_back(file_key(file.name));
  for (std::size_t b = 1; b < files.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      if (!same_file(keys[a], keys[b])) continue;
      // The archive is opened for writing, the fallback for appending, but
      // only one of them in a run: as one file they harm nothing.
      if (run_mode == 3 && a > 0) continue;
      refuse("   " + files[b].unit + " (" + shown_name(files[b].name) + ") and " + files[a].unit +
             " (" + shown_name(files[a].name) + ") are one file: refused, nothing written");
    }
  }
}

}  // namespace pemarch
