// The files of one run: units 1, 2 and 3 and the two archive files, each by
// the name the user gave (what messages and diagnostics show) and the path it
// is opened at.  The command line resolves them once, before the run; tests
// and tools that make Units without it get default_run_files().
//
// The types live in pemarch_common, the namespace both engines share: the
// double-precision engine is the same code compiled with `pemarch` renamed,
// and main hands these values to either one.
#pragma once

#include <string>

namespace pemarch_common {

struct UnitFile {
  std::string name;  // as given: $FORT<n>, fort.<n>, INPUT, "ARYRESPd.res"
  std::string path;  // where it is opened: the name, or the name in the output directory
};

struct RunFiles {
  UnitFile input;     // unit 1
  UnitFile tl;        // unit 2
  UnitFile field;     // unit 3
  UnitFile archive;   // the results archive of run mode 3
  UnitFile fallback;  // its fallback file
};

}  // namespace pemarch_common

namespace pemarch {

using pemarch_common::RunFiles;
using pemarch_common::UnitFile;

// A file opened where it is named.
inline UnitFile named_file(std::string name) { return {name, name}; }

// The file name rule of units 1, 2 and 3: $FORT<n> when set, else "fort.<n>".
std::string unit_file_name(int unit);

// The results archive of run mode 3 and its fallback file.
inline constexpr char archive_file_name[] = "ARYRESPd.res";
inline constexpr char fallback_file_name[] = "ARYRESPs.res";

// Every file by its name rule, in the working directory.
RunFiles default_run_files();

// The files of a run with unit 1 as given and the output files in
// `output_dir` (units 2 and 3 when their names are relative, and the archive
// files); an empty directory is the working directory.
RunFiles run_files_in(const std::string& output_dir, UnitFile input);

}  // namespace pemarch
