// Whether two names are one file: existing files by device and inode (hard
// links included), files still to be made by the path a write would reach,
// a symbolic link by what it leads to, also before that exists; a loop of
// links is no file.  The rule behind the refusal of units on one file and
// behind merge's and repair's writing through links.
#include "io/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "io_fixture.h"

namespace pemarch::testing {
namespace {

TEST(FileIdentity, NamesAreOneFileWhenTheyLeadToOne) {
  ScratchDir dir;
  ScopedWorkingDir cwd(dir.path());
  namespace fs = std::filesystem;
  dir.write("there", "x");
  fs::create_hard_link("there", "hard");
  fs::create_directory("sub");
  fs::create_symlink("missing", "dangling");
  fs::create_symlink("../hop", "sub/far");
  fs::create_symlink("missing", "hop");
  fs::create_symlink("loop-b", "loop-a");
  fs::create_symlink("loop-a", "loop-b");
  struct Case {
    const char* a;
    const char* b;
    bool one;
  } cases[] = {
      {"there", "hard", true},            // a hard link
      {"there", "./sub/../there", true},  // the same path written two ways
      {"there", "missing", false},        // one there, one to be made
      {"new", "./new", true},             // two to be made at one path
      {"new", "sub/new", false},
      {"dangling", "missing", true},  // a link to a file not there yet
      {"sub/far", "missing", true},   // two links, one from another directory
      {"dangling", "other", false},
      {"loop-a", "loop-a", false},  // a loop of links is no file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    EXPECT_EQ(same_file(c.a, c.b), c.one);
    EXPECT_EQ(same_file(c.b, c.a), c.one);
  }
  EXPECT_EQ(write_path("sub/far"), fs::canonical(dir.path()) / "missing");
  EXPECT_TRUE(write_path("loop-a").empty());
}

}  // namespace
}  // namespace pemarch::testing
