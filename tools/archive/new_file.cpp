// A file that takes its name only when it is whole.
#include "new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "archive_file.h"
#include "io/file_identity.h"

namespace archive_tool {

namespace {

namespace fs = std::filesystem;

constexpr int stop_signals[3] = {SIGTERM, SIGINT, SIGHUP};

// The hidden temporary that a stop signal removes; set before the handlers.
char removed_on_signal[4096];
volatile sig_atomic_t have_temporary = 0;

void remove_temporary_and_end(int signal) {
  if (have_temporary) ::unlink(removed_on_signal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered, by its default action, when the handler returns
}

// The stop signals held back while names change, so that none falls between
// two steps that must go together; they are delivered when this ends.
class HeldStops {
 public:
  HeldStops() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : stop_signals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~HeldStops() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HeldStops(const HeldStops&) = delete;
  HeldStops& operator=(const HeldStops&) = delete;

 private:
  sigset_t previous_;
};

[[noreturn]] void cannot(const std::string& target, const std::string& what, int error) {
  throw ToolError{status_bad_file, target + ": " + what + ": " + std::strerror(error)};
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// PEMARCH_ARCHIVE_TEMPORARY=named takes the way of file systems without
// unnamed files (for the tests of that way).
bool unnamed_allowed() {
  const char* way = std::getenv("PEMARCH_ARCHIVE_TEMPORARY");
  return way == nullptr || std::strcmp(way, "named") != 0;
}

std::string hidden_prefix(const std::string& file_name, const std::string& purpose) {
  std::string prefix = ".";
  prefix.append(file_name).append(".").append(purpose).append("-");
  return prefix;
}

// Six letters or digits, as mkstemp makes them.
std::string random_tail() {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::string tail;
  for (int k = 0; k < 6; ++k) tail += letters[source() % (sizeof letters - 1)];
  return tail;
}

}  // namespace

NewFile::NewFile(const std::string& target, bool replace, const std::string& purpose)
    : target_(target), purpose_(purpose), replace_(replace) {
  const fs::path destination = pemarch::write_path(target);
  if (destination.empty()) throw ToolError{status_bad_file, target + ": a loop of symbolic links"};
  destination_ = destination.string();
  directory_ = destination.parent_path().string();
  struct stat info {};
  if (::stat(destination_.c_str(), &info) == 0) {
    if (!replace) throw ToolError{status_bad_file, target + ": exists (--force replaces it)"};
    if (!S_ISREG(info.st_mode)) throw ToolError{status_bad_file, target + ": not a regular file"};
    mode_ = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
  if (unnamed_allowed()) {
    fd_ = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Linking it into place goes through /proc.
    if (fd_ >= 0 && ::access(proc_path(fd_).c_str(), F_OK) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) make_named();
  if (::fchmod(fd_, mode_) != 0) {
    // A file system without modes keeps its own.
  }
}

void NewFile::make_named() {
  std::string name =
      (fs::path(directory_) /
       (hidden_prefix(fs::path(destination_).filename().string(), purpose_) + "XXXXXX"))
          .string();
  if (name.size() >= sizeof removed_on_signal)
    throw ToolError{status_bad_file, target_ + ": the path is too long"};
  const HeldStops held;
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) cannot(target_, "cannot create a file beside it", errno);
  named_ = name;
  std::memcpy(removed_on_signal, name.c_str(), name.size() + 1);
  have_temporary = 1;
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_end;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < 3; ++k) {
    sigaction(stop_signals[k], nullptr, &previous_[k]);
    // A signal the caller has the tool ignore (SIGHUP under nohup) stays ignored.
    if (previous_[k].sa_handler != SIG_IGN) sigaction(stop_signals[k], &action, nullptr);
  }
}

NewFile::~NewFile() {
  const HeldStops held;
  if (fd_ >= 0) ::close(fd_);
  if (!named_.empty()) {
    ::unlink(named_.c_str());
    have_temporary = 0;
    for (int k = 0; k < 3; ++k) sigaction(stop_signals[k], &previous_[k], nullptr);
  }
}

void NewFile::commit() {
  if (::fsync(fd_) != 0) cannot(target_, "cannot write", errno);
  {
    const HeldStops held;
    if (named_.empty()) {
      const std::string unnamed = proc_path(fd_);
      if (!replace_) {
        if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, destination_.c_str(),
                     AT_SYMLINK_FOLLOW) != 0) {
          if (errno == EEXIST)
            throw ToolError{status_bad_file, target_ + ": exists (--force replaces it)"};
          cannot(target_, "cannot write", errno);
        }
      } else {
        // A name of its own first, then over the destination in one step; the
        // stop signals wait, so only SIGKILL between the two leaves the name.
        std::string name;
        for (int attempt = 0;; ++attempt) {
          name = (fs::path(directory_) /
                  (hidden_prefix(fs::path(destination_).filename().string(), purpose_) +
                   random_tail()))
                     .string();
          if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
          if (errno != EEXIST || attempt == 100) cannot(target_, "cannot write", errno);
        }
        if (::rename(name.c_str(), destination_.c_str()) != 0) {
          const int error = errno;
          ::unlink(name.c_str());
          cannot(target_, "cannot write", error);
        }
      }
    } else {
      const bool placed = replace_ ? ::rename(named_.c_str(), destination_.c_str()) == 0
                                   : ::link(named_.c_str(), destination_.c_str()) == 0;
      if (!placed) {
        if (errno == EEXIST)
          throw ToolError{status_bad_file, target_ + ": exists (--force replaces it)"};
        cannot(target_, "cannot write", errno);
      }
      if (!replace_) ::unlink(named_.c_str());
      named_.clear();
      have_temporary = 0;
      for (int k = 0; k < 3; ++k) sigaction(stop_signals[k], &previous_[k], nullptr);
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) cannot(target_, "cannot write", errno);
  // The new name on disk too.
  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::vector<std::string> stale_temporaries(const std::string& target) {
  // Older versions put the temporary beside the name as given; this one beside
  // the file a link names.  Each directory is looked at once, shown as given.
  struct Place {
    std::string shown, name;
  };
  std::vector<Place> places;
  std::set<std::pair<std::string, std::string>> seen;  // resolved directory, file name
  auto add = [&](const fs::path& directory, const std::string& name) {
    std::error_code error;
    const std::string resolved =
        fs::weakly_canonical(fs::absolute(directory, error), error).string();
    if (seen.insert({resolved, name}).second) places.push_back({directory.string(), name});
  };
  const fs::path given(target);
  add(given.has_parent_path() ? given.parent_path() : fs::path("."), given.filename().string());
  const fs::path destination = pemarch::write_path(target);
  if (!destination.empty()) add(destination.parent_path(), destination.filename().string());
  std::vector<std::string> found;
  for (const Place& place : places) {
    DIR* dir = ::opendir(place.shown.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> here;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string entry_name = entry->d_name;
      for (const char* purpose : {"merge", "repair"}) {
        const std::string prefix = hidden_prefix(place.name, purpose);
        if (entry_name.size() != prefix.size() + 6 ||
            entry_name.compare(0, prefix.size(), prefix) != 0)
          continue;
        const std::string path = (fs::path(place.shown) / entry_name).string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
          here.push_back(path + " (" + std::to_string(info.st_size) + " bytes)");
      }
    }
    ::closedir(dir);
    std::sort(here.begin(), here.end());
    found.insert(found.end(), here.begin(), here.end());
  }
  return found;
}

}  // namespace archive_tool
