// The release number (VERSION, through CMake's project version) and the
// commit, from a header that the build writes anew only when the commit
// changes: a new commit recompiles this file alone.
#include "version.h"

#if __has_include("pemarch_git_commit.h")
#include "pemarch_git_commit.h"
#endif
#ifndef PEMARCH_GIT_COMMIT
#define PEMARCH_GIT_COMMIT ""
#endif
#ifndef PEMARCH_VERSION
#define PEMARCH_VERSION "unknown"
#endif

namespace pemarch {

std::string version_line(std::string_view program) {
  std::string line(program);
  line += " " PEMARCH_VERSION;
  constexpr std::string_view commit = PEMARCH_GIT_COMMIT;
  if (!commit.empty()) line += " (git " + std::string(commit) + ")";
  return line;
}

}  // namespace pemarch
