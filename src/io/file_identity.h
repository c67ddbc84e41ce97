// Whether two names are one file: the one rule for the input against FORT1
// and for the files of a run that must not be one (io/run_files.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace pemarch {

// What a name opens: an existing file by its device and inode, or, before it
// is created, the path it will have.  A symbolic link is followed to the
// directory entry it names whether or not that exists yet, since opening the
// link for writing creates its target: a dangling link is the path it points to.
struct FileIdentity {
  enum class Kind { existing, absent, unknown } kind = Kind::unknown;
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;  // an existing regular file (not a device, directory or pipe)
  std::filesystem::path path;
};

FileIdentity file_identity(const std::string& name);

// The path that opening `name` for writing reaches: its directories resolved
// and every symbolic link at its end followed, whether or not what it names
// exists; empty for a loop of links.
std::filesystem::path write_path(const std::string& name);

// One file: the same existing file, or the same path for two that do not
// exist yet.  A name whose state cannot be told is no other name's file.
bool same_file(const FileIdentity& a, const FileIdentity& b);
bool same_file(const std::string& a, const std::string& b);

}  // namespace pemarch
