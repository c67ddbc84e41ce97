// The command line end to end: usage and version of every program, arguments
// refused with exit status 2 and no file touched, INPUT and -C, --threads,
// the --strict exit statuses, and the progress line only where it belongs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::InputDeck;
using testing::ProgramRun;
using testing::read_file;
using testing::run_program;
using testing::ScratchDir;

std::string release_number() {
  std::string text = read_file(std::string(PEMARCH_SOURCE_DIR) + "/VERSION");
  return text.substr(0, text.find_first_of("\r\n"));
}

std::vector<std::string> programs() {
  std::vector<std::string> list{PEMARCH_BINARY, PEMARCH_ARCHIVE_TOOL};
#ifdef PEMARCH_DOUBLE_BINARY
  list.push_back(PEMARCH_DOUBLE_BINARY);
#endif
  return list;
}

TEST(CommandLine, HelpAndVersionTouchNoFile) {
  for (const std::string& program : programs()) {
    const std::string name = std::filesystem::path(program).filename().string();
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string input = InputDeck{}.text();
    dir.write("fort.1", input);  // a run would read it and write fort.2 and fort.3

    ProgramRun run = run_program(dir, {}, {"--version"}, 60, program);
    EXPECT_EQ(run.exit_status, 0);
    // "<name> <release>", and " (git <short commit>)" in a build from a checkout.
    const std::string head = name + " " + release_number();
    ASSERT_EQ(run.out.substr(0, head.size()), head) << run.out;
    const std::string rest = run.out.substr(head.size());
    const bool commit = rest.size() > 8 && rest.rfind(" (git ", 0) == 0 &&
                        rest.substr(rest.size() - 2) == ")\n" &&
                        rest.find_first_not_of("0123456789abcdef", 6) == rest.size() - 2;
    EXPECT_TRUE(rest == "\n" || commit) << run.out;

    run = run_program(dir, {}, {"--help"}, 60, program);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("usage: " + name), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"fort.1"});
    EXPECT_EQ(dir.read("fort.1"), input);
  }
}

TEST(CommandLine, UsageNamesUnitsVariablesAndStatuses) {
  ScratchDir dir;
  const std::string usage = run_program(dir, {}, {"-h"}).out;
  for (const char* expected :
       {"FORT1", "FORT2", "FORT3", "PEMARCH_THREADS", "--check", "--output-dir", "--threads",
        "--strict", "--progress", "warning: ", "error: ", "Exit status"})
    EXPECT_NE(usage.find(expected), std::string::npos) << expected;
}

TEST(CommandLine, RefusesWhatItCannotUseBeforeTouchingAnyFile) {
  struct Case {
    std::vector<std::string> args;
    testing::EnvList env;
    std::string message;  // the first line on standard error, after the program's name
  };
  const std::string name = std::filesystem::path(PEMARCH_BINARY).filename().string();
  const Case cases[] = {
      {{"--bogus"}, {}, "unknown option '--bogus'"},
      {{"-x", "fort.1"}, {}, "unknown option '-x'"},
      {{"fort.1", "other.in"}, {}, "more than one input file: 'fort.1' and 'other.in'"},
      {{"--threads", "0"}, {}, "--threads: '0' is not a whole number of at least 1"},
      {{"--threads=2x"}, {}, "--threads: '2x' is not a whole number of at least 1"},
      {{"-C"}, {}, "option '-C' needs a value"},
      {{"other.in"},
       {{"FORT1", "fort.1"}},
       "INPUT 'other.in' and FORT1='fort.1' name different files; give one of them"},
      {{"--threads", "2"},
       {{"PEMARCH_THREADS", "3"}},
       "--threads 2 and PEMARCH_THREADS='3' disagree; give one of them"},
      // An empty FORT<n> names no file: refused before unit 3 (written first) is made.
      {{}, {{"FORT2", ""}}, "FORT2 is set but empty: give it a file name, or unset it"},
      {{"--check"}, {{"FORT1", ""}}, "FORT1 is set but empty: give it a file name, or unset it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    dir.write("fort.1", InputDeck{}.text());
    ProgramRun run = run_program(dir, c.env, c.args);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              name + ": " + c.message + "\nTry '" + name + " --help' for more information.\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"fort.1"});
  }
}

TEST(CommandLine, InputArgumentAndOutputDirectory) {
  ScratchDir plain;
  plain.write("fort.1", InputDeck{}.text());
  ASSERT_EQ(run_program(plain).exit_status, 0);

  ScratchDir dir;
  std::filesystem::create_directory(dir / "cases");
  dir.write("cases/case.in", InputDeck{}.text());
  // The directory is made, relative FORT2 is taken in it, INPUT where the run started;
  // FORT1 naming the same file by another path agrees with INPUT.
  ProgramRun run = run_program(dir, {{"FORT2", "tl.txt"}, {"FORT1", "./cases/../cases/case.in"}},
                               {"-C", "out/run 1", "cases/case.in"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cases", "out"}));
  EXPECT_EQ(dir.read("out/run 1/tl.txt"), plain.read("fort.2"));
  EXPECT_EQ(dir.read("out/run 1/fort.3"), plain.read("fort.3"));

  // --output-dir=DIR, and FORT1 alone is read from where the run started.
  run = run_program(dir, {{"FORT1", "cases/case.in"}}, {"--output-dir=elsewhere"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(dir.read("elsewhere/fort.2"), plain.read("fort.2"));

  // A missing INPUT is the program's own diagnostic, naming the file.
  run = run_program(dir, {}, {"missing.in"});
  EXPECT_EQ(run.exit_status, 29);
  EXPECT_EQ(run.err, testing::diagnostic_tag() + "severe (29): file not found, unit 1, file missing.in\n");
}

TEST(CommandLine, ThreadsOptionSetsTheArrayPhaseThreads) {
  ScratchDir dir;
  InputDeck deck;
  deck.source = "100 20 30 2";
  deck.elements = {"0 0.1 3"};
  deck.headings = {"0 90 4"};
  dir.write("array.in", deck.text());
  ProgramRun run = run_program(dir, {}, {"--check", "--threads", "3", "array.in"});
  EXPECT_NE(run.out.find("4 headings x 3 elements, from 0 km on; 3 threads"), std::string::npos)
      << run.out;
  run = run_program(dir, {{"PEMARCH_THREADS", "3"}}, {"--threads=3", "-C", "a", "array.in"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  ASSERT_EQ(run_program(dir, {{"PEMARCH_THREADS", "1"}}, {"-C", "b", "array.in"}).exit_status, 0);
  EXPECT_EQ(dir.read("a/fort.3"), dir.read("b/fort.3"));

  // The variable is read by the option's rule: a sign, blanks on either side or both.
  for (const char* threads : {" 2", "2 ", " 2\t", "+2"}) {
    SCOPED_TRACE(std::string("'") + threads + "'");
    run = run_program(dir, {{"PEMARCH_THREADS", threads}}, {"--check", "array.in"});
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_NE(run.out.find("4 headings x 3 elements, from 0 km on; 2 threads"), std::string::npos)
        << run.out;
  }
}

TEST(CommandLine, RefusalsExitWithStatus3WithOrWithoutStrict) {
  ScratchDir dir;
  InputDeck clean;
  InputDeck refused;
  refused.rational = "1500 7 1 100";  // np above mp
  // Run mode 3 into an archive whose range axis misses the run: every heading
  // is reported on the console and the run goes on to its end.
  InputDeck outside;
  outside.source = "100 20 30 3";
  outside.elements = {"0 0.1 3"};
  outside.headings = {"0 90 2"};
  ASSERT_EQ(
      run_program(dir, {},
                  {"create", "ARYRESPd.res", "--elements", "3", "--range", "5", "10", "6", "--freq",
                   "100", "100", "1", "--depth", "20", "20", "1", "--headings", "360"},
                  60, PEMARCH_ARCHIVE_TOOL)
          .exit_status,
      0);
  // A refusal exits 3 with or without --strict (tests/run/soundness_test.cpp
  // has a warning, which --strict turns into 4).
  struct Case {
    const char* name;
    const InputDeck& deck;
    int status;
    bool console;
  };
  const Case cases[] = {
      {"clean run", clean, 0, false},
      {"limit message", refused, 3, true},
      {"archive message during the run", outside, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("case.in", c.deck.text());
    ProgramRun plain = run_program(dir, {}, {"case.in"});
    ProgramRun strict = run_program(dir, {}, {"--strict", "case.in"});
    EXPECT_EQ(plain.exit_status, c.status);
    EXPECT_EQ(strict.exit_status, c.status);
    EXPECT_EQ(strict.out, plain.out);
    EXPECT_EQ(!plain.out.empty(), c.console) << plain.out;
  }
}

// Runs `command` under a pseudo-terminal (script from bsdutils); its output is
// the terminal's.
ProgramRun on_a_terminal(const ScratchDir& dir, const testing::EnvList& env,
                         const std::string& command) {
  return run_program(dir, env, {"-qefc", command, "/dev/null"}, 120, "/usr/bin/script");
}

TEST(CommandLine, ProgressOnlyOnATerminalOrWhenAskedAndNeverInTheOutput) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (bsdutils) is missing";
  ScratchDir dir;
  InputDeck deck;
  deck.range = "3000.0 5.0 1";
  dir.write("case.in", deck.text());
  ASSERT_EQ(run_program(dir, {}, {"-C", "plain", "case.in"}).err, "");  // a pipe: no progress
  const std::string program = PEMARCH_BINARY;
  const std::string line = testing::diagnostic_tag() + "range ";

  // A terminal shows it (and erases it); CI or --no-progress keep it off.
  ProgramRun shown = on_a_terminal(dir, {{"CI", ""}}, "'" + program + "' -C tty case.in");
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_NE(shown.out.find(line), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\033[K"), std::string::npos);
  struct Quiet {
    const char* ci;
    const char* option;
    const char* out;
  };
  for (const Quiet& q : {Quiet{"true", "", "ci"}, Quiet{"", "--no-progress", "off"}}) {
    SCOPED_TRACE(q.out);
    ProgramRun run = on_a_terminal(dir, {{"CI", q.ci}},
                                   "'" + program + "' " + q.option + " -C " + q.out + " case.in");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.find(line), std::string::npos) << run.out;
  }

  // --progress into a pipe: lines on standard error alone.
  ProgramRun piped = run_program(dir, {}, {"--progress", "-C", "pipe", "case.in"});
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err.rfind(line, 0), 0u) << piped.err;

  // --progress with standard error into a file: nothing in the file.
  ProgramRun filed = run_program(
      dir, {}, {"-c", "exec \"$0\" --progress -C file case.in 2> err.txt", program}, 60, "/bin/sh");
  EXPECT_EQ(filed.exit_status, 0);
  EXPECT_EQ(dir.read("err.txt"), "");

  for (const char* out : {"tty", "ci", "off", "pipe", "file"}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(dir.read(std::string(out) + "/fort.2"), dir.read("plain/fort.2"));
    EXPECT_EQ(dir.read(std::string(out) + "/fort.3"), dir.read("plain/fort.3"));
  }
}

}  // namespace
}  // namespace pemarch
