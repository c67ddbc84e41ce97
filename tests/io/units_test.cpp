// Units: the file name rule (FORT<n> or fort.<n>), connection on first use,
// no file for a unit never used, truncation by the first write, and the
// errors of connection and transfer (29, 38, 39) with their diagnostics.
#include "io/units.h"

#include <gtest/gtest.h>

#include <string>

#include "io/free_format.h"
#include "io_fixture.h"

namespace pemarch::testing {
namespace {

TEST(Units, FileNameFromEnvironmentOrDefault) {
  // Clears any value inherited from the environment of the test run, which would otherwise hide
  // the default name.
  unsetenv("FORT3");
  EXPECT_EQ(unit_file_name(3), "fort.3");
  {
    ScopedEnv env("FORT3", "/some/where/field.bin");
    EXPECT_EQ(unit_file_name(3), "/some/where/field.bin");
    EXPECT_EQ(unit_file_name(2), "fort.2");
  }
  // Leaving the block ends the override, and the name is looked up afresh, so the default is back.
  EXPECT_EQ(unit_file_name(3), "fort.3");
}

TEST(Units, DefaultNamesInWorkingDirectoryAndNoFileForUnusedUnits) {
  unsetenv("FORT1");
  unsetenv("FORT2");
  unsetenv("FORT3");
  ScratchDir dir;
  dir.write("fort.1", "42\n");
  {
    // The default names are relative, so the working directory decides where they land. The inner
    // block restores it before the files are examined and before the scratch directory goes away.
    ScopedWorkingDir cwd(dir.path());
    Units units;
    int v = 0;
    read_list(units.input, {item(v)});
    EXPECT_EQ(v, 42);
    write_record(units.field_file, TextRecord().integer(v));
    units.close_all();
  }
  // The second unit was closed without being used, so there is no fort.2, although units 1 and 3
  // were connected.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fort.1", "fort.3"}));
  EXPECT_EQ(dir.read("fort.3"), "          42\r\n");
}

TEST(Units, NothingHappensBeforeFirstUse) {
  ScratchDir dir;
  // Units named after files that do not exist: constructing and closing them
  // neither fails nor creates anything.
  ScopedEnv in("FORT1", (dir / "missing").string());
  ScopedEnv out("FORT2", (dir / "never").string());
  {
    Units units;
    units.close_all();
    // A second close has to be harmless, also for units that were never connected.
    units.close_all();
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Units, FirstWriteTruncatesAndLaterWritesAppend) {
  ScratchDir dir;
  dir.write("tl", std::string(1000, 'x'));
  ScopedEnv env("FORT2", (dir / "tl").string());
  OutputUnit unit(2);
  EXPECT_FALSE(unit.connected());
  // The old 1000 bytes are still there after construction, so it is the first write that
  // truncates, not the creation of the unit.
  EXPECT_EQ(dir.read("tl"), std::string(1000, 'x'));
  write_record(unit, "one");
  EXPECT_TRUE(unit.connected());
  EXPECT_EQ(dir.read("tl"), "one\r\n");  // on disk at once
  write_record(unit, "two");
  unit.close();
  EXPECT_EQ(dir.read("tl"), "one\r\ntwo\r\n");
}

TEST(Units, InputConnectionErrors) {
  ScratchDir dir;
  struct Case {
    std::string file;
    int error;
    std::string text;
  } cases[] = {
      {(dir / "missing").string(), 29, "file not found"},
      {dir.path().string(), 39, "error during read"},  // a directory cannot be read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The variable is set anew for each case and before the unit exists, so the unit takes this
    // case's file name.
    ScopedEnv env("FORT1", c.file);
    InputUnit unit(1);
    int v = 0;
    // The unit is constructed outside the capture, so the error has to arise on the first read,
    // when the file is connected.
    auto failure = io_failure_of([&] { read_list(unit, {item(v)}); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, c.error);
    EXPECT_EQ(failure->diagnostic, "pemarch: severe (" + std::to_string(c.error) + "): " + c.text +
                                       ", unit 1, file " + c.file);
  }
}

TEST(Units, OutputErrors) {
  ScratchDir dir;
  struct Case {
    std::string file;
  } cases[] = {
      {"/dev/full"},                         // the system refuses the write
      {(dir / "no/such/dir/out").string()},  // the file cannot be created
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScopedEnv env("FORT2", c.file);
    OutputUnit unit(2);
    // The capture covers the write but no close, so a refused write has to be reported by
    // write_record itself and not at a later flush. Both cases give 38, whether the file cannot be
    // created or cannot take the data.
    auto failure = io_failure_of([&] { write_record(unit, TextRecord().integer(1)); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, 38);
    EXPECT_EQ(failure->diagnostic,
              "pemarch: severe (38): error during write, unit 2, file " + c.file);
  }
}

TEST(Units, ClosedInputReadsAgainFromTheStart) {
  InputFile file("1\n2\n");
  int v = 0;
  read_list(file.unit, {item(v)});
  file.unit.close();
  // Had the unit kept its position, this read would give 2 from the second line. Closing drops the
  // position, and the next read connects again and gives 1.
  read_list(file.unit, {item(v)});
  EXPECT_EQ(v, 1);
}

TEST(Units, ProgramEndsOnInputConnectionErrorWithoutCreatingFiles) {
  struct Case {
    bool directory;
    int status;
    std::string err;
  } cases[] = {
      {false, 29, testing::diagnostic_tag() + "severe (29): file not found, unit 1, file fort.1\n"},
      {true, 39, testing::diagnostic_tag() + "severe (39): error during read, unit 1, file fort.1\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // Without this directory, fort.1 does not exist at all, which separates error 29 from error
    // 39.
    if (c.directory) std::filesystem::create_directory(dir / "fort.1");
    ProgramRun run = run_program(dir);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    // The program must stop before it creates an output file, so the directory holds just what the
    // test put there.
    EXPECT_EQ(dir.entries(),
              c.directory ? std::vector<std::string>{"fort.1"} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace pemarch::testing
