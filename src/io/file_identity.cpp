// Whether two names are one file.
#include "io/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace pemarch {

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
  std::error_code error;
  id.path = std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error);
  if (!error) id.kind = FileIdentity::Kind::absent;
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
