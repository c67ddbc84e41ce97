// Whether two names are one file.
#include "io/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace pemarch {

// Gives up on a loop of links, as the system does.
std::filesystem::path write_path(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path = fs::absolute(name, error);
  if (error) return {};
  for (int hops = 0; hops < 40; ++hops) {
    // The directories resolved as far as they exist; the last name as written.
    path = fs::weakly_canonical(path, error);
    if (error) return {};
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return {};
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return {};
}

FileIdentity file_identity(const std::string& name) {
  FileIdentity id;
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0) {
    id.kind = FileIdentity::Kind::existing;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.regular = S_ISREG(info.st_mode);
    return id;
  }
  if (errno != ENOENT) return id;
  id.path = write_path(name);
  if (!id.path.empty()) id.kind = FileIdentity::Kind::absent;
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  using Kind = FileIdentity::Kind;
  if (a.kind == Kind::existing && b.kind == Kind::existing)
    return a.device == b.device && a.inode == b.inode;
  return a.kind == Kind::absent && b.kind == Kind::absent && a.path == b.path;
}

bool same_file(const std::string& a, const std::string& b) {
  return same_file(file_identity(a), file_identity(b));
}

}  // namespace pemarch
