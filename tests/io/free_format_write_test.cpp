// Free-format writing: the exact text of integer, real, complex and text
// items, where blanks go between them, the rounding that chooses between the
// fixed and exponent forms of a real, and the CR LF that ends each record.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "io/free_format.h"
#include "io_fixture.h"

namespace pemarch::testing {
namespace {

TEST(FreeFormatWrite, RealItems) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1000.0f, "   1000.000    "},
      {52.34567f, "   52.34567    "},
      {0.001f, "  1.0000000E-03"},
      {1.0e7f, "  1.0000000E+07"},
      {0.05f, "  5.0000001E-02"},
      {0.0f, "  0.0000000E+00"},
      {-0.0f, " -0.0000000E+00"},
      {-0.5f, " -0.5000000    "},
      {1234567.0f, "   1234567.    "},
      {-1234567.0f, "  -1234567.    "},
      {-1.0e7f, " -1.0000000E+07"},
      {1.0f, "   1.000000    "},
      {0.1234567f, "  0.1234567    "},
      {-12.5f, "  -12.50000    "},
      // The largest value of the fixed form, and the first of the exponent form
      // above it (9999999.6 is 1.0E7 in single precision).
      {9999999.0f, "   9999999.    "},
      {9999999.6f, "  1.0000000E+07"},
      // Around 0.1: 0.1 itself is fixed; the single values just below it keep
      // 0.09999999 (or less) after the rounding and so take the exponent form.
      {0.1f, "  0.1000000    "},
      {0.09999999f, "  9.9999987E-02"},
      {std::nextafter(0.1f, 0.0f), "  9.9999994E-02"},
      // Rounding to seven digits that carries into the next power of ten moves
      // the point: 99999.997 is 100000.0 in single precision.
      {99999.995f, "   99999.99    "},
      {99999.997f, "   100000.0    "},
      {9.9999996f, "   10.00000    "},
      {0.99999994f, "  0.9999999    "},
      {FLT_MAX, "  3.4028235E+38"},
      {-FLT_MIN, " -1.1754944E-38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_real(c.value), c.text);
    EXPECT_EQ(TextRecord().real(c.value).str(), c.text);
  }
}

TEST(FreeFormatWrite, Records) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {std::string(TextRecord().integer(5).str()), "           5"},
      {std::string(TextRecord().integer(-2147483647 - 1).integer(0).str()),
       " -2147483648           0"},
      {std::string(TextRecord().complex({1.0f, 2.0f}).str()), " (1.000000,2.000000)"},
      {std::string(TextRecord().complex({-0.001f, 0.0f}).str()), " (-1.0000000E-03,0.0000000E+00)"},
      {std::string(TextRecord().real(1000.0f).real(52.34567f).str()),
       "   1000.000       52.34567    "},
      {std::string(TextRecord().text("   Need to increase parameter mz to ").integer(12500).str()),
       "    Need to increase parameter mz to        12500"},
      {std::string(TextRecord().text(" ERROR outhlad - No header info found ").str()),
       "  ERROR outhlad - No header info found "},
      // Text after a number gets a blank, text after text and numbers after text do not.
      {std::string(TextRecord().integer(1).text("a").text("b").real(0.5f).str()),
       "           1 ab  0.5000000    "},
      {std::string(TextRecord().real(2.0f).complex({0.5f, -0.5f}).str()),
       "   2.000000     (0.5000000,-0.5000000)"},
      {std::string(TextRecord().str()), " "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(FreeFormatWrite, RecordsEndWithCarriageReturnLineFeed) {
  ScratchDir dir;
  ScopedEnv env("FORT2", (dir / "out").string());
  OutputUnit unit(2);
  write_record(unit, TextRecord().real(1000.0f).real(52.34567f));
  write_record(unit, TextRecord());
  write_record(unit, "plain text");
  unit.close();
  EXPECT_EQ(dir.read("out"), "   1000.000       52.34567    \r\n \r\nplain text\r\n");
}

}  // namespace
}  // namespace pemarch::testing
