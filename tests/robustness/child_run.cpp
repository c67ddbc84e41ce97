// Running the built program as a child process under limits.
#include "robustness/child_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Forks and execs a program in a given directory and hands back how it ended and what it printed.
// The parent builds the argument and environment arrays, the child applies the limits to itself
// and then becomes the program, and the parent drains both pipes before it reaps the child. Calls
// share no state of their own; each only reads the process environment.
extern char** environ;

namespace pemarch::testing {

ChildRun run_child(const std::filesystem::path& dir,
                   const std::vector<std::pair<std::string, std::string>>& env,
                   const ChildLimits& limits, const std::string& program,
                   const std::vector<std::string>& args) {
  // Everything the child needs is prepared before the fork: between fork and
  // exec it makes async-signal-safe calls only.
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (name == "FORT1" || name == "FORT2" || name == "FORT3") continue;
    entries.push_back(entry);
  }
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers reach into the strings of entries, so entries must not grow or change from here
  // until the exec.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program_path = program;
  std::vector<std::string> arguments = args;
  std::vector<char*> argv{program_path.data()};
  for (std::string& arg : arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string work = dir.string();
  // The console streams go to pipes, which no file-size limit applies to;
  // close-on-exec, so that children started at the same time by other
  // threads do not hold them open.
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::runtime_error("pipe failed");
  }

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A failed setup step ends the child with a status from 124 to 127, which the caller sees in
    // exit_status like one of the program's own.
    if (dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(126);
    if (chdir(work.c_str()) != 0) _exit(127);
    if (limits.file_size >= 0) {
      rlimit size{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(125);
    }
    if (limits.user >= 0) {
      const gid_t group = static_cast<gid_t>(limits.user);
      // The groups go first: once setuid has given up root, the process may no longer change them.
      if (setgroups(1, &group) != 0 || setgid(group) != 0 ||
          setuid(static_cast<uid_t>(limits.user)) != 0)
        _exit(124);
    }
    alarm(static_cast<unsigned>(limits.seconds));
    execve(program_path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ChildRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_pipes = 2;
  // Both pipes are polled together, since a child blocked on a full error pipe would never finish
  // its output. The loop ends at end of file on both, which can come only because the parent
  // closed its own write ends.
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips a negative descriptor, so a finished pipe is not reported again.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  // After a signal exit_status keeps its -1; SIGALRM from any source counts as a timeout.
  if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
    run.timed_out = run.signal == SIGALRM;
  }
  return run;
}

}  // namespace pemarch::testing
