// A file that takes its name only when it is whole, and leaves nothing behind
// otherwise: the way merge and repair write their results.
//
// Where the file system allows it the file is made unnamed (O_TMPFILE) in the
// directory of its destination and linked into place at the end, so that an
// interruption of any kind, SIGKILL included, leaves no trace.  Elsewhere it is
// a hidden temporary ".NAME.<purpose>-XXXXXX" beside the destination, removed
// on SIGTERM, SIGINT and SIGHUP and when the tool refuses; only SIGKILL or a
// crash can leave it, and merge lists such leftovers (stale_temporaries).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace archive_tool {

class NewFile {
 public:
  // `target`: the name the file gets.  An existing target is refused unless
  // `replace`; a symbolic link is written through (the file it names is
  // replaced, the link stays) and a replaced file keeps its mode.
  // `purpose` names the hidden temporary ("merge", "repair").
  NewFile(const std::string& target, bool replace, const std::string& purpose);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int fd() const { return fd_; }
  // Flushes the file to disk and gives it its name.
  void commit();

 private:
  void make_named();

  std::string target_;  // as given, for messages
  std::string purpose_;
  std::string destination_;  // the target with its links followed
  std::string directory_;
  std::string named_;  // the hidden temporary, when the file has a name before commit
  mode_t mode_ = 0;
  bool replace_ = false;
  int fd_ = -1;
  struct sigaction previous_[3]{};
};

// The hidden temporaries that interrupted merges and repairs (of this version
// or of older ones) left beside `target`, with their sizes: "DIR/.NAME.merge-abc123 (N bytes)".
std::vector<std::string> stale_temporaries(const std::string& target);

}  // namespace archive_tool
