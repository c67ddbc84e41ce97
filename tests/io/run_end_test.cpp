// The ends of a run: the fatal I/O diagnostic line of each error, the normal
// stop with console records, and, in child processes with the program's
// floating-point traps on, the diagnostic and exit status of each trapped
// fault, the flushing of denormals, and input conversions that must not trap.
#include "io/messages.h"
#include "io/run_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "io/free_format.h"
#include "io_fixture.h"

namespace pemarch::testing {
namespace {

TEST(RunEnd, DiagnosticLines) {
  struct Case {
    IoError error;
    const char* line;
  } cases[] = {
      {IoError::end_of_file, "pemarch: severe (24): end-of-file during read, unit 1, file fort.1"},
      {IoError::file_not_found, "pemarch: severe (29): file not found, unit 1, file fort.1"},
      {IoError::no_such_record,
       "pemarch: severe (36): attempt to access non-existent record, unit 1, file fort.1"},
      {IoError::write_failed, "pemarch: severe (38): error during write, unit 1, file fort.1"},
      {IoError::read_failed, "pemarch: severe (39): error during read, unit 1, file fort.1"},
      {IoError::syntax,
       "pemarch: severe (59): list-directed I/O syntax error, unit 1, file fort.1"},
      {IoError::conversion, "pemarch: severe (64): input conversion error, unit 1, file fort.1"},
      {IoError::record_overflow,
       "pemarch: severe (66): output statement overflows record, unit 1, file fort.1"},
      {IoError::record_too_short,
       "pemarch: severe (67): input statement requires too much data, unit 1, file fort.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(io_diagnostic(c.error, 1, "fort.1"), c.line);
    auto failure = io_failure_of([&] { fail_io(c.error, 1, "fort.1"); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, static_cast<int>(c.error));
    EXPECT_EQ(failure->diagnostic, c.line);
  }
  EXPECT_EQ(io_diagnostic(IoError::write_failed, 10, "ARYRESPs.res"),
            "pemarch: severe (38): error during write, unit 10, file ARYRESPs.res");
}

TEST(RunEnd, RefusalCarriesItsMessageAndConsoleRecords) {
  try {
    refuse(MessageId::mp_limit, {7});
    FAIL() << "refuse returned";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.id, MessageId::mp_limit);
    EXPECT_EQ(stop.console_records,
              std::vector<std::string>{"    Need to increase parameter mp to            7"});
  }
}

// Floating-point faults end the process: each case runs in a forked child.
// The operands are volatile so that nothing is folded at compile time.
void invalid_quotient() {
  volatile double zero = 0;
  volatile double result = zero / zero;
  (void)result;
}
void invalid_square_root() {
  volatile float negative = -1;
  volatile float result = std::sqrt(negative);
  (void)result;
}
void overflowing_product() {
  volatile float big = FLT_MAX;
  volatile float result = big * big;
  (void)result;
}
void overflowing_narrowing() {
  volatile double big = DBL_MAX;
  volatile float result = static_cast<float>(big);  // a double beyond single stored
  (void)result;
}
void division_by_zero() {
  volatile float one = 1;
  volatile float zero = 0;
  volatile float result = one / zero;
  (void)result;
}

using RunEndDeathTest = ::testing::Test;

TEST(RunEndDeathTest, TrappedFaultsReportAndExit) {
  struct Case {
    const char* name;
    void (*fault)();
    int status;
    const char* line;
  } cases[] = {
      {"0/0", invalid_quotient, 65, "^pemarch: error \\(65\\): floating invalid\n$"},
      {"sqrt(-1)", invalid_square_root, 65, "^pemarch: error \\(65\\): floating invalid\n$"},
      {"FLT_MAX^2", overflowing_product, 72, "^pemarch: error \\(72\\): floating overflow\n$"},
      {"DBL_MAX to float", overflowing_narrowing, 72,
       "^pemarch: error \\(72\\): floating overflow\n$"},
      {"1/0", division_by_zero, 73, "^pemarch: error \\(73\\): floating divide by zero\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          enable_floating_point_traps();
          c.fault();
          _exit(0);
        },
        ::testing::ExitedWithCode(c.status), c.line);
  }
}

TEST(RunEndDeathTest, DenormalsAreZeroAndDoNotTrap) {
  // Exit status 0 only when both a denormal result and a denormal operand act
  // as zero; 1 or 2 tells which did not.
  EXPECT_EXIT(
      {
        enable_floating_point_traps();
        volatile float smallest_normal = FLT_MIN;
        volatile float result = smallest_normal / 8;
        if (result != 0) _exit(1);
        std::uint32_t bits = 1;  // the smallest positive denormal
        float denormal;
        std::memcpy(&denormal, &bits, sizeof denormal);
        volatile float operand = denormal;
        volatile float doubled = operand * 2;
        if (doubled != 0) _exit(2);
        volatile double tiny = 1e-300;
        volatile float narrowed = static_cast<float>(tiny);  // underflow on storing
        _exit(narrowed == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunEndDeathTest, ConversionOfHugeInputDoesNotTrap) {
  // With the traps on, "1e400" is refused as a conversion error instead of
  // ending the process with a fault, a value below the single range reads as
  // zero, and the traps are still on afterwards (status 73 from a division by
  // zero; a trap inside the conversion would give 72).
  ScratchDir dir;
  dir.write("input", "1e-60 -1e40\n");
  EXPECT_EXIT(
      {
        enable_floating_point_traps();
        Real value = 0;
        if (read_list_from_text("1e400", {item(value)}) != TextReadStatus::error) _exit(1);
        setenv("FORT1", (dir / "input").c_str(), 1);
        InputUnit unit(1);
        Real small = -1;
        Real huge = 0;
        auto failure = io_failure_of([&] { read_list(unit, {item(small), item(huge)}); });
        if (!failure || failure->number != 64 || small != 0) _exit(2);
        division_by_zero();
        _exit(0);
      },
      ::testing::ExitedWithCode(73), "floating divide by zero");
}

}  // namespace
}  // namespace pemarch::testing
