// The run report (--report FILE, PEMARCH_REPORT) at every end of a run: done,
// refused (before anything is written, and a refusal of part of the work that
// lets the run go on), a fatal I/O error, a floating-point fault (written by
// the trap's handler, with the messages printed before it and the threads of
// the array phase), a stop by SIGTERM, a command line refused, and --check;
// every report is JSON that a JSON reader takes.  And the one line a run on a
// terminal ends with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::EnvList;
using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

const std::string data = std::string(PEMARCH_TEST_DATA) + "/";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether a JSON reader takes `path`: Debian's python3, where it is installed.
bool json_reads(const ScratchDir& dir, const std::string& name) {
  if (access("/usr/bin/python3", X_OK) != 0) return true;
  const ProgramRun run =
      run_program(dir, {}, {"-c", "import json, sys; json.load(open(sys.argv[1]))", name}, 30,
                  "/usr/bin/python3");
  return run.exit_status == 0;
}

TEST(RunReport, EveryEndWritesOne) {
  struct Case {
    const char* name;
    const char* deck;               // under tests/data
    std::vector<std::string> args;  // before the deck
    int status;
    std::vector<std::string> parts;  // in the report
  } cases[] = {
      {"done",
       "check/clean.txt",
       {},
       0,
       {"\"format\": \"pemarch run report\", \"schema\": 1", "\"end\": \"done\"",
        "\"exit_status\": 0", "\"messages\": []",
        "{\"unit\": 2, \"role\": \"transmission loss\", \"name\": \"fort.2\", \"path\": "
        "\"fort.2\", \"records\": 100}",
        "{\"unit\": 3, \"role\": \"field records\", \"name\": \"fort.3\", \"path\": \"fort.3\", "
        "\"records\": 11}",
        "\"run_mode\": 1", "\"mode\": \"run\""}},
      {"refused before anything is written",
       "slips/receiver-negative.txt",
       {},
       3,
       {"\"end\": \"refused\"", "\"exit_status\": 3", "\"files\": []",
        "{\"id\": \"receiver_depth\", \"kind\": \"refusal\", \"record\": {\"line\": 2, \"key\": "
        "\"source_line\", \"name\": \"source line\", \"block\": null, \"item\": 3}, \"value\": "
        "\"-30\", \"text\": \"    Receiver depth must be at least 0, found  -30.00000    \", "
        "\"source_depth\": null}",
        "\"counts\": {\"refusal\": 1, \"warning\": 0, \"note\": 0}"}},
      {"a warning, under --strict",
       "slips/receiver-below-grid.txt",
       {"--strict"},
       4,
       {"\"end\": \"done\"", "\"exit_status\": 4", "\"strict\": true",
        "\"id\": \"receiver_below_grid\", \"kind\": \"warning\""}},
      {"a fatal read error",
       "check/syntax-error.txt",
       {},
       59,
       {"\"end\": \"io_error\"", "\"exit_status\": 59", "\"diagnostic\": \"pemarch",
        ": severe (59): list-directed I/O syntax error, unit 1"}},
      {"a floating-point fault",
       "slips/frequency-zero.txt",
       {},
       73,
       {"\"end\": \"floating_point_fault\"", "\"exit_status\": 73",
        ": error (73): floating divide by zero\"", "\"run_mode\": 1, \"threads\": 1",
        "\"files\": []"}},
      {"--check",
       "slips/source-line-typo.txt",
       {"--check"},
       3,
       {"\"mode\": \"check\"", "\"end\": \"refused\"", "\"exit_status\": 3",
        "\"id\": \"read_not_a_number\"", "\"value\": \"10O.0\"",
        "\"text\": \"error: record 2 (source line), item 1: \\\"10O.0\\\" is not a number\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args = {"--no-progress", "--report", "report.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(data + c.deck);
    const ProgramRun run = run_program(dir, {}, args);
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    const std::string report = dir.read("report.json");
    for (const std::string& part : c.parts)
      EXPECT_TRUE(contains(report, part)) << part << "\n" << report;
    EXPECT_TRUE(json_reads(dir, "report.json")) << report;
  }
}

TEST(RunReport, AFaultAfterAWarningKeepsTheWarningAndTheRecordsWritten) {
  // Float marches the array back into an overflow (double holds it).
  if (sizeof(Real) != sizeof(float)) GTEST_SKIP() << "the double engine does not overflow here";
  ScratchDir dir;
  const ProgramRun run = run_program(dir, {{"PEMARCH_THREADS", "3"}},
                                     {"--report", "r.json", data + "slips/array-back.txt"});
  EXPECT_EQ(run.exit_status, 72);
  const std::string report = dir.read("r.json");
  for (const char* part :
       {"\"end\": \"floating_point_fault\"", "\"exit_status\": 72",
        ": error (72): floating overflow\"",
        "{\"id\": \"array_marched_back\", \"kind\": \"warning\"",
        "\"counts\": {\"refusal\": 0, \"warning\": 1, \"note\": 0}",
        "\"run_mode\": 2, \"threads\": 3",
        "{\"unit\": 3, \"role\": \"array pressures\", \"name\": \"fort.3\", \"path\": \"fort.3\", "
        "\"records\": "})
    EXPECT_TRUE(contains(report, part)) << part << "\n" << report;
  EXPECT_TRUE(json_reads(dir, "r.json")) << report;
}

TEST(RunReport, ThePartOfTheWorkRefusedAndTheVariableAndTheSignal) {
  {
    // Nothing archived: the run goes on, exits 3, and says so.
    ScratchDir dir;
    std::string archive(2 * (80 + 8 * 6), '\0');  // made for 6 elements: its size says so
    const float header[13] = {1, 0.5f, 0.5f, 1, 100, 100, 1, 20, 20, 1, 0, 0, 1};
    archive.replace(0, sizeof header,
                    std::string(reinterpret_cast<const char*>(header), sizeof header));
    dir.write("ARYRESPd.res", archive);
    const ProgramRun run =
        run_program(dir, {{"PEMARCH_REPORT", "r.json"}}, {data + "archive/run-4-elements.txt"});
    EXPECT_EQ(run.exit_status, 3);
    const std::string report = dir.read("r.json");
    EXPECT_TRUE(contains(report, "\"id\": \"archive_element_count\", \"kind\": \"refusal\""));
    EXPECT_TRUE(contains(report, "\"end\": \"refused\", \"diagnostic\": null, \"exit_status\": 3"));
    EXPECT_TRUE(json_reads(dir, "r.json"));
  }
  {
    // A command line refused: the report names the line it printed; a
    // report that cannot be written is refused before anything runs.
    ScratchDir dir;
    ProgramRun run = run_program(dir, {{"PEMARCH_REPORT", "r.json"}}, {"--threads", "x"});
    EXPECT_EQ(run.exit_status, 2);
    const std::string report = dir.read("r.json");
    EXPECT_TRUE(contains(report, "\"end\": \"usage\""));
    EXPECT_TRUE(contains(report, "--threads: 'x' is not a whole number of at least 1"));
    EXPECT_TRUE(json_reads(dir, "r.json"));
    run = run_program(dir, {}, {"--report", "missing/dir/r.json", data + "check/clean.txt"});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_TRUE(contains(run.err, "cannot write the report 'missing/dir/r.json'")) << run.err;
    EXPECT_FALSE(dir.exists("fort.2"));
  }
  {
    // SIGTERM: the report of the stopped run, then the signal.
    ScratchDir dir;
    const std::string precision = sizeof(Real) == sizeof(float) ? "--precision float " : "";
    const std::string script = "\"$0\" " + precision + "--report r.json " + data +
                               "runs/long-march.txt & pid=$!; sleep 1; kill -TERM $pid; wait $pid; "
                               "echo status $?";
    const ProgramRun run = run_program(dir, {}, {"-c", script, PEMARCH_BINARY}, 60, "/bin/sh");
    EXPECT_TRUE(contains(run.out, "status 143")) << run.out << run.err;
    const std::string report = dir.read("r.json");
    EXPECT_TRUE(contains(report, "\"end\": \"signal\"")) << report;
    EXPECT_TRUE(contains(report, "\"exit_status\": 143"));
    EXPECT_TRUE(contains(report, "stopped by SIGTERM at range "));
    EXPECT_TRUE(json_reads(dir, "r.json"));
  }
}

TEST(RunReport, ListsTheFilesOfEverySourceDepth) {
  ScratchDir dir;
  const ProgramRun run = run_program(
      dir, {},
      {"--source-depths", "10,20", "--report", "r.json", "-C", "out", data + "check/clean.txt"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::string report = dir.read("r.json");
  for (const char* depth : {"10", "20"}) {
    for (const char* file : {"fort.2\", \"path\": \"out/z", "fort.3\", \"path\": \"out/z"}) {
      const std::string part = std::string("\"name\": \"z") + depth + "/" + file + depth;
      EXPECT_TRUE(contains(report, part)) << part << "\n" << report;
    }
  }
}

// Runs `command` under a pseudo-terminal (script from bsdutils).
ProgramRun on_a_terminal(const ScratchDir& dir, const EnvList& env, const std::string& command) {
  return run_program(dir, env, {"-qefc", command, "/dev/null"}, 120, "/usr/bin/script");
}

TEST(ClosingLine, SaysWhatWasWrittenWhereOnATerminalOnly) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (bsdutils) is missing";
  ScratchDir dir;
  dir.write("case.in", testing::read_file(data + "check/clean.txt"));
  const std::string program = PEMARCH_BINARY;
  const std::string line =
      testing::diagnostic_tag() + "wrote run/fort.2 (100 records), run/fort.3 (11 records) in ";
  const ProgramRun shown = on_a_terminal(dir, {{"CI", ""}}, "'" + program + "' -C run case.in");
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_TRUE(contains(shown.out, line)) << shown.out;
  for (const auto& [ci, option] : {std::pair{"true", ""}, std::pair{"", "--no-progress"}}) {
    SCOPED_TRACE(std::string(ci) + option);
    const ProgramRun quiet =
        on_a_terminal(dir, {{"CI", ci}}, "'" + program + "' " + option + " -C run case.in");
    EXPECT_FALSE(contains(quiet.out, "wrote")) << quiet.out;
  }
  const ProgramRun piped = run_program(dir, {}, {"-C", "run", "case.in"});
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace pemarch
