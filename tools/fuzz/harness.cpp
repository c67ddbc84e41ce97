// Fuzzing entry point: runs the program on the input file named by its one
// argument, in the working directory, as `FORT1=<file> pemarch` would.
//
// Every run starts from the same files: the fallback archive that earlier
// runs appended to is removed, and when PEMARCH_FUZZ_ARCHIVE names a prepared
// results archive it is copied to ARYRESPd.res.  An input whose run is long by
// its own choice (more work than PEMARCH_FUZZ_WORK, default 2e6 grid points x
// steps x terms, by the estimate the mutation test uses) ends at once with
// status 0, so that what the fuzzer reports as a hang is never a long march
// that the input asked for.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "robustness/run_cost.h"

int pemarch_main(int argc, char** argv);  // the program's main, renamed in this build

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s INPUT_FILE\n", argv[0]);
    return 2;
  }
  ::unlink("ARYRESPs.res");
  if (const char* archive = std::getenv("PEMARCH_FUZZ_ARCHIVE")) {
    std::filesystem::copy_file(archive, "ARYRESPd.res",
                               std::filesystem::copy_options::overwrite_existing);
  }
  double budget = 2e6;
  if (const char* work = std::getenv("PEMARCH_FUZZ_WORK")) budget = std::atof(work);
  if (pemarch::testing::estimated_work(argv[1]) > budget) return 0;
  // Without arguments, as `FORT1=<file> pemarch`.
  return pemarch_main(1, argv);
}
