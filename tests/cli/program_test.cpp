// The program end to end: which files each run mode writes, the limit
// messages and refusals (console bytes, exit status 0, no output files), and
// the fatal diagnostics of each error class with their exit status.
#include "support/program.h"

#include <gtest/gtest.h>

#include "support/input_deck.h"

namespace pemarch {
namespace {

using testing::crlf_lines;
using testing::InputDeck;
using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

// Feeds the deck in under the default input name with no environment set. The directory belongs to
// the caller, so it can be listed after the run, and a second run in it finds the files of the
// first.
ProgramRun run_deck(const ScratchDir& dir, const InputDeck& deck) {
  dir.write("fort.1", deck.text());
  return run_program(dir);
}

TEST(Program, EachRunModeWritesItsFiles) {
  struct Case {
    const char* source;
    std::vector<std::string> files;
  };
  // The fourth value of the source line picks the mode, and leaving it out gives mode 1. The
  // vectors are compared whole, so names must stand in byte order, capitals before lower case.
  const Case cases[] = {
      {"100 20 30", {"fort.1", "fort.2", "fort.3"}},
      {"100 20 30 2", {"fort.1", "fort.3"}},
      {"100 20 30 3", {"ARYRESPs.res", "fort.1"}},  // no archive prepared: the fallback file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A fresh directory for each case: files left by one mode would show up in the listing of the
    // next.
    ScratchDir dir;
    InputDeck deck;
    deck.source = c.source;
    deck.elements = {"0 0.1 3"};
    deck.headings = {"0 90 2"};
    ProgramRun run = run_deck(dir, deck);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.entries(), c.files);
  }
}

TEST(Program, UnitsFollowTheirEnvironmentVariables) {
  ScratchDir dir;
  dir.write("my input", InputDeck{}.text());
  // One name with a space, one absolute path and one plain relative name. The exact listing below
  // also proves that no file appears under a default fort.N name.
  ProgramRun run = run_program(
      dir, {{"FORT1", "my input"}, {"FORT2", (dir / "tl.txt").string()}, {"FORT3", "field.bin"}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"field.bin", "my input", "tl.txt"}));
}

// Each case: what the input changes, and the console record it gets.
struct Refusal {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. Each one edits
  // a default deck that is otherwise accepted.
  void (*change)(InputDeck&);
  std::string console;
};

// The records are held without their line ending, which crlf_lines adds. Padding and trailing
// blanks are part of the expected bytes. For the first row, 12001 m at 1 m steps gives n_depth =
// 12000, and n_depth + 2 = 12002 is the size asked for.
const Refusal refusals[] = {
    {"mz limit", [](InputDeck& d) { d.depth = "12001 1 10 100"; },
     "    Need to increase parameter mz to        12002"},
    {"mp limit", [](InputDeck& d) { d.rational = "1500 7 1 100"; },
     "    Need to increase parameter mp to            7"},
    {"mz before mp",
     [](InputDeck& d) {
       // Both limits are broken here, with 20001 grid points and np = 7, and only the mz record
       // may appear: this fixes the order of the checks.
       d.depth = "20000 1 10 100";
       d.rational = "1500 7 1 100";
     },
     "    Need to increase parameter mz to        20001"},
    {"np below 1", [](InputDeck& d) { d.rational = "1500 0 1 100"; },
     "    NP must be at least 1, found           0"},
    {"dr zero", [](InputDeck& d) { d.range = "500 0 1"; },
     "    DR must be positive, found  0.0000000E+00"},
    {"dr negative", [](InputDeck& d) { d.range = "500 -5 1"; },
     "    DR must be positive, found  -5.000000    "},
    {"dr lost in the range sum", [](InputDeck& d) { d.range = "1e30 1 1"; },
     "    DR too small for the range sum to reach RMAX = 1e+30, found   1.000000    "},
    {"source below the grid", [](InputDeck& d) { d.source = "100 150 30"; },
     "    Source depth must be at least 0 and below 150, found   150.0000    "},
    {"source above the surface", [](InputDeck& d) { d.source = "100 -1 30"; },
     "    Source depth must be at least 0 and below 150, found  -1.000000    "},
    {"receiver above the surface", [](InputDeck& d) { d.source = "100 20 -2"; },
     "    Receiver depth must be at least 0, found  -2.000000    "},
    {"receiver beyond the arrays", [](InputDeck& d) { d.source = "100 20 12000"; },
     "    Receiver depth must be below 12000, where the arrays end (the grid ends at 150), found"
     "   12000.00    "},
    {"plot depth beyond the arrays", [](InputDeck& d) { d.depth = "150 1 10 12003"; },
     "    Plot depth must be at most grid point 12001, found       12002"},
    {"too few values in the source line", [](InputDeck& d) { d.source = "100, 20"; },
     "    Source line (record 2) must hold frequency, source depth and receiver depth: it holds 2 "
     "values"},
    {"grid depth negative", [](InputDeck& d) { d.depth = "-150 1 10 100"; },
     "    Grid depth must be at least 1.5 depth steps (one point below the surface), found "
     " -150.0000    "},
    {"too many elements",
     [](InputDeck& d) {
       // The array limits are tested in modes 2 and 3. The element count is one past the limit,
       // while the single heading is within its own.
       d.source = "100 20 30 2";
       d.elements = {"0 1 101"};
       d.headings = {"0 0 1"};
     },
     "    Array element count must be at most 100, found         101"},
    {"too many explicit headings",
     [](InputDeck& d) {
       d.source = "100 20 30 3";
       d.elements = {"0 1 2"};
       // The limit applies to the magnitude of a negative count, yet the message prints the count
       // with its sign. No heading list follows, since the refusal comes first.
       d.headings = {"0 0 -361"};
     },
     "    Heading count must be at most 360, found        -361"},
    {"bathymetry without a point", [](InputDeck& d) { d.bathymetry = {"-1 100"}; },
     "    Bathymetry needs at least one point before its terminating record (range < 0)"},
};

TEST(Program, RefusedInputGetsOneConsoleRecordAndExitStatus3) {
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ScratchDir dir;
    InputDeck deck;
    r.change(deck);
    ProgramRun run = run_deck(dir, deck);
    EXPECT_EQ(run.exit_status, 3);
    // The whole stream is compared, so a second message after the first refusal would fail the
    // test.
    EXPECT_EQ(run.out, crlf_lines({r.console}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"fort.1"});  // nothing written
  }
}

TEST(Program, LimitsAreInclusive) {
  ScratchDir dir;
  InputDeck deck;
  deck.depth = "12000 1 10 100";  // n_depth + 2 = mz
  // A single range step (50 m in steps of 50 m) keeps the march short on the largest grid.
  deck.range = "50 50 1";
  deck.rational = "1500 6 2 100";  // np = mp
  deck.bathymetry.clear();         // 24000 points and the terminator: bath_count = mr
  for (int k = 0; k < 24000; ++k) deck.bathymetry.push_back(std::to_string(k) + " 100");
  deck.bathymetry.push_back("-1 0");
  ProgramRun run = run_deck(dir, deck);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");

  // The new point must go before the terminator, because a point after it would not count. That
  // makes 24001 points plus the terminator, 24002 in all, one over mr.
  deck.bathymetry.insert(deck.bathymetry.end() - 1, "24000 100");
  // The directory still holds the output of the accepted run, so only the console can be checked
  // here, not the listing.
  run = run_deck(dir, deck);
  EXPECT_EQ(run.out, crlf_lines({"    Need to increase parameter mr to        24002"}));
}

TEST(Program, FatalInputErrorsGiveTheirDiagnosticAndStatus) {
  struct Case {
    const char* name;
    std::string input;  // empty: no input file at all
    int status;
    std::string diagnostic;
  };
  const std::string good = InputDeck{}.text();
  // Swaps one line of the good deck and keeps its newline. The index counts from 0, so 2 is the
  // third line, the range record. It must name an existing line: past the last newline find
  // returns npos, and adding 1 wraps the start back to 0.
  auto replace_line = [&](int index, const std::string& with) {
    std::string text = good;
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.replace(start, text.find('\n', start) - start, with);
  };
  // Each input departs from the good deck in one place, and the status equals the number in the
  // diagnostic. The early end cuts the text just before its first "-1 0", so a list is left
  // without its terminator. The value 1e39 lies above the largest single-precision number, about
  // 3.4e38.
  const Case cases[] = {
      {"missing file", "", 29, testing::diagnostic_tag() + "severe (29): file not found, unit 1, file fort.1\n"},
      {"ends early", good.substr(0, good.find("-1 0")), 24,
       testing::diagnostic_tag() + "severe (24): end-of-file during read, unit 1, file fort.1\n"},
      {"real for an integer", replace_line(2, "500.0 50.0 1.0"), 64,
       testing::diagnostic_tag() + "severe (64): input conversion error, unit 1, file fort.1\n"},
      {"stray letter", replace_line(3, "150.0 1.0x 10 100.0"), 59,
       testing::diagnostic_tag() + "severe (59): list-directed I/O syntax error, unit 1, file fort.1\n"},
      {"real beyond single precision", replace_line(2, "1e39 50.0 1"), 64,
       testing::diagnostic_tag() + "severe (64): input conversion error, unit 1, file fort.1\n"},
      {"zero reference speed", replace_line(4, "0 2 1 100"), 73,
       testing::diagnostic_tag() + "error (73): floating divide by zero\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (!c.input.empty()) dir.write("fort.1", c.input);
    ProgramRun run = run_program(dir);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.err, c.diagnostic);
    // Fatal errors use the standard error stream and leave the console empty, the reverse of the
    // refusals above.
    EXPECT_EQ(run.out, "");
  }
}

TEST(Program, FatalOutputErrors) {
  // An archive without its first record is error 36.
  ScratchDir dir;
  InputDeck deck;
  deck.source = "100 20 30 3";
  deck.elements = {"0 0.1 2"};
  deck.headings = {"0 90 2"};
  // The file exists but holds no bytes. Its presence makes mode 3 turn to the archive instead of
  // the fallback file, and the first record is then missing.
  dir.write("ARYRESPd.res", "");
  ProgramRun run = run_deck(dir, deck);
  EXPECT_EQ(run.exit_status, 36);
  EXPECT_EQ(run.err,
            testing::diagnostic_tag() + "severe (36): attempt to access non-existent record, unit 10, file "
            "ARYRESPd.res\n");

  // A unit-2 file that cannot be written is error 38.
  deck.source = "100 20 30";
  // The deck is written by hand because run_deck passes no environment, and the mode 3 input must
  // be replaced before the second run.
  dir.write("fort.1", deck.text());
  // On Linux this device opens normally and fails each write with "no space left", so the error
  // arises in writing, not in opening.
  run = run_program(dir, {{"FORT2", "/dev/full"}});
  EXPECT_EQ(run.exit_status, 38);
  EXPECT_EQ(run.err, testing::diagnostic_tag() + "severe (38): error during write, unit 2, file /dev/full\n");
}

}  // namespace
}  // namespace pemarch
