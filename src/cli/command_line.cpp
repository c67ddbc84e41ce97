// The command line: options, the usage text, and their effect on the units
// and the working directory.
#include "cli/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pemarch {

namespace {

// The usage text; %s is the program's name.
constexpr const char* usage_text =
    R"(usage: %s [OPTIONS] [INPUT]
       %s --check [INPUT]

Computes the sound field of a harmonic point source in a range-dependent ocean
waveguide with the parabolic-equation method.

Files (units):
  1  input            INPUT, else $FORT1, else fort.1 (must exist)
  2  run mode 1       range and transmission loss: $FORT2, else fort.2
  3  run modes 1, 2   field records or array pressures: $FORT3, else fort.3
     run mode 3       the results archive ARYRESPd.res, or ARYRESPs.res when absent
Units 2 and 3 and the archive files are in the output directory (-C), else in
the working directory; an output file that exists is overwritten.

Options:
  --check          read and check the input with the program's own setup, write
                   no file, print a summary, then its warnings and errors
  -C, --output-dir DIR
                   write the output files in DIR (made when missing); relative
                   FORT2 and FORT3 names are taken in DIR, INPUT and FORT1 in
                   the working directory
  --precision float|double|auto
                   precision of the march (as PEMARCH_PRECISION, which the
                   option overrides); auto, the default, takes double where
                   float loses accuracy: E = steps x 2^-24 / (k_ref dz)^2
                   above 0.025%s
  --threads N      threads of the array phase (as PEMARCH_THREADS=N)
  --strict         exit status 3 instead of 0 when the run printed a console
                   message (a limit, a refused input, non-convergence, the
                   archive's messages)
  --progress       show a progress line on standard error (default when
                   standard error is a terminal and CI is not set)
  --no-progress    never show it
  -h, --help       print this text
  -V, --version    print the version

Environment: FORT1, FORT2, FORT3 name units 1 to 3; PEMARCH_THREADS the
threads of the array phase (default: the hardware threads); PEMARCH_PRECISION
the precision.  An input or a thread count given both as an argument and as a
variable must agree.

--check prints summary lines, then one line per finding:
  warning: record N (what): ...   the run would go on, but likely not as meant
  error: ...                      the run would be refused, or the input cannot
                                  be read (record N, item K and the text)
Record N is the line of the input file.

Exit status:
  0       the run ended normally, or stopped after a console message; --check:
          no warning
  1       --check: warnings only
  2       a command line that cannot be used (nothing was read or written)
  3       --check: the run would be refused or the input cannot be read;
          --strict: the run printed a console message
  24..67  a fatal I/O error (standard error: pemarch: severe (N): ...)
  65, 72, 73  a floating-point fault (invalid, overflow, divide by zero)
)";

// One line on standard error and the usage exit status.
void refuse(CommandLine& command, std::string_view program, const std::string& message) {
  std::fprintf(stderr, "%.*s: %s\nTry '%.*s --help' for more information.\n",
               static_cast<int>(program.size()), program.data(), message.c_str(),
               static_cast<int>(program.size()), program.data());
  command.exit_status = exit_usage;
}

// A whole number of at least 1 that fits an int, or nothing.
std::optional<int> thread_count(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 1 || n > INT_MAX) return std::nullopt;
  return static_cast<int>(n);
}

// Two names of one file: the same path, or (when both exist) the same file.
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path pa = fs::absolute(a, error).lexically_normal();
  const fs::path pb = fs::absolute(b, error).lexically_normal();
  if (pa == pb) return true;
  return fs::equivalent(pa, pb, error);
}

// The variables that must agree with the arguments.
void check_environment(CommandLine& command, std::string_view program) {
  const char* fort1 = std::getenv("FORT1");
  if (!command.input.empty() && fort1 != nullptr && !same_file(command.input, fort1)) {
    refuse(command, program,
           "INPUT '" + command.input + "' and FORT1='" + fort1 +
               "' name different files; give one of them");
    return;
  }
  const char* threads = std::getenv("PEMARCH_THREADS");
  if (command.threads && threads != nullptr && *threads != '\0' &&
      thread_count(threads) != command.threads) {
    refuse(command, program,
           "--threads " + std::to_string(*command.threads) + " and PEMARCH_THREADS='" + threads +
               "' disagree; give one of them");
  }
}

}  // namespace

CommandLine read_command_line(int argc, char** argv, std::string_view program,
                              std::string_view version_line) {
  CommandLine command;
  bool options_end = false;
  for (int i = 1; i < argc && !command.exit_status; ++i) {
    const std::string arg = argv[i];
    // The value of an option: "--name=VALUE" or the next argument.
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
          arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
      if (i + 1 < argc) return std::string(argv[++i]);
      refuse(command, program, "option '" + std::string(name) + "' needs a value");
      return std::nullopt;
    };
    auto is = [&](std::string_view name) {
      return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                             arg[name.size()] == '=' && name.size() > 2 && name[1] == '-');
    };
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!command.input.empty()) {
        refuse(command, program,
               "more than one input file: '" + command.input + "' and '" + arg + "'");
      } else if (arg.empty()) {
        refuse(command, program, "an empty input file name");
      } else {
        command.input = arg;
      }
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      // pemarch-double is pemarch --precision double; a PEMARCH_REAL=double
      // build has no float engine.
      const char* fixed = std::string_view(program) == "pemarch-double"
                              ? "; this program computes in double precision"
                          : sizeof(Real) == sizeof(double)
                              ? "; this build computes in double precision only"
                              : "";
      const std::string name(program);
      std::printf(usage_text, name.c_str(), name.c_str(), fixed);
      command.exit_status = 0;
    } else if (arg == "-V" || arg == "--version") {
      std::printf("%.*s\n", static_cast<int>(version_line.size()), version_line.data());
      command.exit_status = 0;
    } else if (arg == "--check") {
      command.check = true;
    } else if (arg == "--strict") {
      command.strict = true;
    } else if (arg == "--progress") {
      command.progress = ProgressMode::on;
    } else if (arg == "--no-progress") {
      command.progress = ProgressMode::off;
    } else if (arg == "-C" || is("--output-dir")) {
      const auto dir = value(arg == "-C" ? "-C" : "--output-dir");
      if (!dir) break;
      if (dir->empty()) {
        refuse(command, program, "an empty output directory name");
      } else {
        command.output_dir = *dir;
      }
    } else if (is("--threads")) {
      const auto n = value("--threads");
      if (!n) break;
      command.threads = thread_count(n->c_str());
      if (!command.threads)
        refuse(command, program, "--threads: '" + *n + "' is not a whole number of at least 1");
    } else if (is("--precision")) {
      const auto word = value("--precision");
      if (!word) break;
      command.precision = precision_named(*word);
      if (!command.precision)
        refuse(command, program, "--precision: '" + *word + "' is not float, double or auto");
    } else {
      refuse(command, program, "unknown option '" + arg + "'");
    }
  }
  if (!command.exit_status) check_environment(command, program);
  return command;
}

int apply_command_line(const CommandLine& command) {
  namespace fs = std::filesystem;
  // A check reads where it was started and writes nowhere.
  const bool moves = !command.output_dir.empty() && !command.check;
  // Input names are taken where the program was started.
  std::string input = command.input;
  if (input.empty() && moves) {
    if (const char* fort1 = std::getenv("FORT1")) input = fort1;
  }
  if (!input.empty()) {
    std::error_code error;
    const std::string name = moves ? fs::absolute(input, error).string() : input;
    setenv("FORT1", name.c_str(), 1);
  }
  if (command.threads) setenv("PEMARCH_THREADS", std::to_string(*command.threads).c_str(), 1);
  if (moves) {
    std::error_code error;
    fs::create_directories(command.output_dir, error);
    if (error || ::chdir(command.output_dir.c_str()) != 0) {
      const std::string reason = error ? error.message() : std::strerror(errno);
      std::fprintf(stderr, "pemarch: cannot use the output directory '%s': %s\n",
                   command.output_dir.c_str(), reason.c_str());
      return exit_usage;
    }
  }
  return 0;
}

}  // namespace pemarch
