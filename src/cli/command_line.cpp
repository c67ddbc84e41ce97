// The command line: the options, the variables that stand for them, and the
// files of the run, read once into a CommandLine.
#include "cli/command_line.h"

#include <sched.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/usage.h"
#include "io/file_identity.h"
#include "io/free_format.h"
#include "state/model_state.h"

namespace pemarch {

namespace {

// One line on standard error and the usage exit status.
void refuse_argument(CommandLine& command, const std::string& message) {
  // The hint to try --help goes only to the console; the line kept for the report leaves it out.
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", command.program.c_str(),
               message.c_str(), command.program.c_str());
  // Setting the status is what stops the work: the argument loop and the two resolving steps after
  // it test whether it holds a value, so a caller here need only return or fall through.
  command.exit_status = exit_usage;
  command.usage_error = command.program + ": " + message;
}

// A variable's value, or nothing when it is unset or empty.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset here, so PEMARCH_THREADS='' neither conflicts with --threads
  // nor gets recorded as refused.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The options as given, before the variables are read.
struct Options {
  // Empty means no INPUT was given; an empty argument cannot be mistaken for that, because the
  // argument loop refuses it.
  std::string input;  // INPUT
  std::optional<int> threads;
  std::optional<Precision> precision;
  std::optional<double> rotation;
};

// The settings from the options and their variables.  A variable of a value
// its setting does not allow is left for the run to refuse when it comes to
// the setting; one that disagrees with its option is refused here, like a
// wrong option.
void read_settings(CommandLine& command, const Options& options) {
  const std::optional<std::string> threads = variable("PEMARCH_THREADS");
  const std::optional<int> threads_value = threads ? parse_thread_count(*threads) : std::nullopt;
  // The parsed values are compared, not the texts: ' 8' agrees with --threads 8. A variable that
  // does not parse holds no value and so differs from any option, which makes PEMARCH_THREADS=abc
  // beside --threads 8 a disagreement too.
  if (options.threads && threads && threads_value != options.threads) {
    refuse_argument(command, "--threads " + std::to_string(*options.threads) +
                                 " and PEMARCH_THREADS='" + *threads +
                                 "' disagree; give one of them");
    return;
  }
  // With a variable that does not parse, the default count stands in here while the refusal is
  // only recorded below, so the field holds a usable count in either case.
  command.threads = options.threads   ? *options.threads
                    : threads_value   ? *threads_value
                                      : default_thread_count();
  if (!options.threads && threads && !threads_value)
    command.refused_threads = {"PEMARCH_THREADS", "a whole number of at least 1", *threads};

  if (options.precision) {
    command.precision = *options.precision;
    command.precision_option = true;
  } else if (const std::optional<std::string> word = variable("PEMARCH_PRECISION")) {
    // A word that is not known leaves the precision at automatic and is only recorded; the command
    // line itself still counts as accepted.
    if (const std::optional<Precision> named = precision_named(*word)) {
      command.precision = *named;
    } else {
      command.refused_precision = {"PEMARCH_PRECISION", "float, double or auto", *word};
    }
  }

  const std::optional<std::string> rotation = variable("PEMARCH_ROTATION");
  const std::optional<double> rotation_value = rotation ? parse_rotation(*rotation) : std::nullopt;
  // The angles are compared as numbers, so 45 and 45.0 agree. As with the threads, a variable that
  // does not parse disagrees with any option.
  if (options.rotation && rotation && rotation_value != options.rotation) {
    refuse_argument(command, "--rotation and PEMARCH_ROTATION='" + *rotation +
                                 "' disagree; give one of them");
    return;
  }
  // Without an option or a readable variable the angle is 0, which means the step is not rotated.
  command.rotation_deg = options.rotation ? *options.rotation : rotation_value.value_or(0.0);
  if (!options.rotation && rotation && !rotation_value)
    command.refused_rotation = {"PEMARCH_ROTATION", "an angle in degrees from 0 to 90", *rotation};

  if (const std::optional<std::string> portable = variable("PEMARCH_PORTABLE")) {
    // The match is exact, with no blanks allowed: '1' turns it on, '0' keeps the default of off,
    // and anything else is recorded for the run to refuse.
    if (*portable == "1") {
      command.portable = true;
    } else if (*portable != "0") {
      command.refused_portable = {"PEMARCH_PORTABLE", "0 or 1", *portable};
    }
  }
}

// The files: unit 1 from INPUT, else FORT1, else fort.1 (the two must name
// one file when both are given); the output files in the output directory.
void resolve_files(CommandLine& command, const Options& options) {
  // An empty FORT<n> names no file: refused before any unit makes one.
  for (const char* name : {"FORT1", "FORT2", "FORT3"}) {
    // Read with getenv and not through variable(), which treats empty and unset alike; here the
    // two must be told apart.
    const char* value = std::getenv(name);
    if (value != nullptr && *value == '\0') {
      refuse_argument(command, std::string(name) + " is set but empty: give it a file name, or unset it");
      return;
    }
  }
  const char* fort1 = std::getenv("FORT1");
  // An empty FORT1 has already been refused above, so a pointer that is not null names a file
  // here. With only one of the two given there is nothing to compare.
  if (!options.input.empty() && fort1 != nullptr && !same_file(options.input, fort1)) {
    refuse_argument(command, "INPUT '" + options.input + "' and FORT1='" + fort1 +
                                 "' name different files; give one of them");
    return;
  }
  UnitFile input{options.input.empty() ? unit_file_name(1) : options.input, ""};
  // The path keeps the name as it was given, while the name may be made absolute below; the two
  // can therefore differ from here on.
  input.path = input.name;
  // A run into another directory names its input by its full path, so that
  // its diagnostics say where the input was.
  if (!command.output_dir.empty() && !command.check) {
    std::error_code error;
    input.name = std::filesystem::absolute(input.name, error).string();
  }
  command.files = run_files_in(command.output_dir, input);
}

}  // namespace

// Trims the blanks at both ends, then lets strtod read the rest and accepts the result only if
// nothing is left over.
std::optional<double> parse_rotation(std::string_view text) {
  // For text that is all blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the copy
  // is empty. The copy also supplies the terminating null that strtod needs and a string_view does
  // not promise.
  const std::string trimmed(text.substr(0, text.find_last_not_of(" \t") + 1));
  const char* begin = trimmed.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // Without this test blank text would pass as 0 degrees: strtod converts nothing, returns 0 and
  // leaves the end pointer on the terminating null.
  if (*begin == '\0') return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would refuse a good angle.
  errno = 0;
  const double angle = std::strtod(begin, &end);
  // The range is tested in the negated form so that NaN, for which both comparisons are false, is
  // refused as well.
  if (*end != '\0' || errno != 0 || !(angle >= 0 && angle <= 90)) return std::nullopt;
  return angle;
}

std::optional<Precision> precision_named(std::string_view word) {
  if (word == "float") return Precision::float_march;
  if (word == "double") return Precision::double_march;
  if (word == "auto") return Precision::automatic;
  return std::nullopt;
}

const char* precision_word(Precision precision) {
  switch (precision) {
    case Precision::float_march:
      return "float";
    case Precision::double_march:
      return "double";
    case Precision::automatic:
      return "auto";
  }
  // Reached only by a value outside the three enumerators; the switch has no default case, so a
  // compiler can warn when an enumerator is added and not handled.
  return "auto";
}

// Cuts one item off the front per pass. An empty item is refused, so '10,,20', a trailing comma
// and an empty text all give nothing.
std::optional<std::vector<std::string>> parse_source_depths(std::string_view text) {
  std::vector<std::string> depths;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string item(text.substr(0, comma));
    // A number and nothing else: the characters a real is written with,
    // strtod reading all of them, and the input's own reader a value from
    // them (not one beyond its precision's range).
    char* end = nullptr;
    // The character set keeps out blanks, hexadecimal, 'inf' and 'nan', which strtod would take.
    // The comma operator runs strtod first, so that the end pointer is set before it is compared:
    // '1e' stops after the 1 and is refused.
    if (item.empty() || item.find_first_not_of("0123456789.eE+-") != std::string::npos ||
        (std::strtod(item.c_str(), &end), end != item.c_str() + item.size()))
      return std::nullopt;
    Real value = 0;
    int items = 0;
    if (read_list_from_text(item, {pemarch::item(value)}, &items) != TextReadStatus::ok ||
        items != 1)
      return std::nullopt;
    // Texts are compared, not values, because the text also names the depth's directory: '25' and
    // '25.0' both stay and give z25 and z25.0.
    for (const std::string& earlier : depths)
      if (earlier == item) return std::nullopt;
    depths.push_back(item);
    if (comma == std::string_view::npos) return depths;
    // For '10,20' the comma is at 2, so three characters go and '20' is left for the next pass.
    text.remove_prefix(comma + 1);
  }
}

std::string source_depth_directory(const std::string& depth) { return "z" + depth; }

std::optional<int> parse_thread_count(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  // The first character that is not blank exists by now, so the last one does too and the length
  // is at least 1.
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  // One plus sign is allowed; a second one, a minus sign or a blank after it fails the digit test
  // below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  long long n = 0;
  for (char c : text) {
    n = n * 10 + (c - '0');
    // Tested after every digit, so the value is at most INT_MAX before the next multiplication by
    // ten and cannot overflow long long, however long the text is.
    if (n > INT_MAX) return std::nullopt;
  }
  if (n < 1) return std::nullopt;
  return static_cast<int>(n);
}

int default_thread_count() {
  int cpus = 1;
  cpu_set_t set;
  // If the call fails the count stays at 1, and the Slurm value below cannot raise it.
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  // Slurm's tasks are bound to their CPUs where it can; where it cannot, the
  // allocation's CPUs per task still say how many the task has.
  if (const std::optional<std::string> slurm = variable("SLURM_CPUS_PER_TASK")) {
    // Slurm's value can only lower the count: 64 CPUs with 8 per task give 8, while 4 CPUs with 8
    // per task stay at 4. A value that does not parse is ignored.
    if (const std::optional<int> allocated = parse_thread_count(*slurm))
      cpus = std::min(cpus, *allocated);
  }
  return cpus < 1 ? 1 : cpus;
}

CommandLine read_command_line(int argc, char** argv, std::string_view program,
                              std::string_view version_line) {
  CommandLine command;
  command.program = std::string(program);
  command.version_line = std::string(version_line);
  Options options;
  bool options_end = false;
  // Copied before any parsing, so the report has the whole command line even when the loop below
  // stops early.
  for (int i = 1; i < argc; ++i) command.arguments.emplace_back(argv[i]);
  // Read before the options so that --report overwrites it, and so that a command line refused
  // early still has its report file.
  if (const std::optional<std::string> report = variable("PEMARCH_REPORT"))
    command.report_file = *report;
  // The test is whether a status is set, not its value: the 0 from --help or --version ends the
  // loop just as a refusal does, and later arguments are not looked at.
  for (int i = 1; i < argc && !command.exit_status; ++i) {
    const std::string arg = argv[i];
    // The value of an option: "--name=VALUE" or the next argument.
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      // '--report=' gives an empty string here, not a missing value; the callers that cannot use
      // an empty one refuse it themselves.
      if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
          arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
      // Advances the loop's own index, so the value is not parsed again as an argument. It is
      // taken whatever it looks like: '--report --check' names a file '--check'.
      if (i + 1 < argc) return std::string(argv[++i]);
      refuse_argument(command, "option '" + std::string(name) + "' needs a value");
      return std::nullopt;
    };
    auto is = [&](std::string_view name) {
      // The form with an equals sign is for long options only, and the character after the name
      // must be that sign, so '--reports' does not match '--report'.
      return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                             arg[name.size()] == '=' && name.size() > 2 && name[1] == '-');
    };
    // A lone '-' is taken as an input file name, and an empty argument comes here too, which keeps
    // arg[0] from being read as an option letter.
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!options.input.empty()) {
        refuse_argument(command,
                        "more than one input file: '" + options.input + "' and '" + arg + "'");
      } else if (arg.empty()) {
        refuse_argument(command, "an empty input file name");
      } else {
        options.input = arg;
      }
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      print_usage(command.program, sizeof(Real) == sizeof(double));
      command.exit_status = 0;
    } else if (arg == "-V" || arg == "--version") {
      std::printf("%s\n", command.version_line.c_str());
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
      // The name is passed in the form the user wrote, so that the message about a missing value
      // quotes it.
      const auto dir = value(arg == "-C" ? "-C" : "--output-dir");
      if (!dir) break;
      if (dir->empty()) {
        refuse_argument(command, "an empty output directory name");
      } else {
        command.output_dir = *dir;
      }
    } else if (is("--report")) {
      const auto file = value("--report");
      if (!file) break;
      if (file->empty()) {
        refuse_argument(command, "--report: an empty file name");
      } else {
        command.report_file = *file;
      }
    } else if (is("--threads")) {
      const auto n = value("--threads");
      if (!n) break;
      // An option given twice replaces its earlier value; the last one is compared with the
      // variable.
      options.threads = parse_thread_count(*n);
      if (!options.threads)
        refuse_argument(command, "--threads: '" + *n + "' is not a whole number of at least 1");
    } else if (is("--source-depths")) {
      const auto list = value("--source-depths");
      if (!list) break;
      const auto depths = parse_source_depths(*list);
      if (!depths) {
        refuse_argument(command,
                        "--source-depths: '" + *list +
                            "' is not a list of numbers, no two alike, separated by commas");
      } else {
        command.source_depths = *depths;
      }
    } else if (is("--precision")) {
      const auto word = value("--precision");
      if (!word) break;
      options.precision = precision_named(*word);
      if (!options.precision)
        refuse_argument(command, "--precision: '" + *word + "' is not float, double or auto");
    } else if (is("--rotation")) {
      const auto angle = value("--rotation");
      if (!angle) break;
      options.rotation = parse_rotation(*angle);
      if (!options.rotation)
        refuse_argument(command,
                        "--rotation: '" + *angle + "' is not an angle in degrees from 0 to 90");
    } else if (is("--seafloor")) {
      const auto rule = value("--seafloor");
      if (!rule) break;
      if (*rule == "exact" || *rule == "midpoint") {
        command.exact_seafloor = *rule == "exact";
      } else {
        refuse_argument(command, "--seafloor: '" + *rule + "' is not midpoint or exact");
      }
    } else {
      // Also reached by '-C=DIR', '-CDIR' and '--check=1', since -C takes only a separate argument
      // and the plain switches are matched whole.
      refuse_argument(command, "unknown option '" + arg + "'");
    }
  }
  // This has to follow the loop, since the files depend on --output-dir and --check wherever they
  // stand. Each step is skipped once a status is set, so at most one refusal is printed.
  if (!command.exit_status) resolve_files(command, options);
  if (!command.exit_status) read_settings(command, options);
  return command;
}

int make_output_dir(const CommandLine& command) {
  if (command.output_dir.empty() || command.check) return 0;
  std::error_code error;
  std::filesystem::create_directories(command.output_dir, error);
  // An existing directory is no error for create_directories, so success alone does not show that
  // the path is one; this catches a path that exists as something else.
  if (!error && !std::filesystem::is_directory(command.output_dir, error))
    error = std::make_error_code(std::errc::not_a_directory);
  if (!error) return 0;
  std::fprintf(stderr, "%s: cannot use the output directory '%s': %s\n", command.program.c_str(),
               command.output_dir.c_str(), error.message().c_str());
  return exit_usage;
}

}  // namespace pemarch
