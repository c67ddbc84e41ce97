// Free-format reading: separators, null values, repeats and slashes, values
// over several lines, where the next statement starts, the syntax of integer
// and real values, the errors a malformed input gives (59, 64, 24), the end
// branch, the read from a text value and the fixed-length text read.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "io/free_format.h"
#include "io_fixture.h"

namespace pemarch::testing {
namespace {

// The value -99 is exact both as an int and as a Real, and no input in the tables holds it, so an
// item that still equals it was not written.
constexpr double unchanged = -99;

// The items of one statement: 'i' for an integer, 'r' for a real, all
// starting at `unchanged`.
struct Statement {
  // Both vectors get their full size before the first item is made. The items refer to elements of
  // ints and reals, so neither vector may grow afterwards, and a copied Statement would still fill
  // the vectors of the one it was copied from.
  explicit Statement(const std::string& kinds)
      : kinds(kinds), ints(kinds.size()), reals(kinds.size()) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      ints[k] = static_cast<int>(unchanged);
      reals[k] = static_cast<Real>(unchanged);
      items.push_back(kinds[k] == 'i' ? item(ints[k]) : item(reals[k]));
    }
  }

  // Calls `read` with the items as one list (statements of up to six items).
  template <class Read>
  auto apply(Read read) {
    // An initializer list cannot be built from a vector whose length is known at run time, so each
    // length has its own braced list. The array behind that list lasts just for the call, so
    // `read` must use it before returning.
    const std::vector<ListItem>& v = items;
    switch (v.size()) {
      case 0:
        return read({});
      case 1:
        return read({v[0]});
      case 2:
        return read({v[0], v[1]});
      case 3:
        return read({v[0], v[1], v[2]});
      case 4:
        return read({v[0], v[1], v[2], v[3]});
      case 5:
        return read({v[0], v[1], v[2], v[3], v[4]});
      default:
        return read({v[0], v[1], v[2], v[3], v[4], v[5]});
    }
  }

  double value(std::size_t k) const { return kinds[k] == 'i' ? ints[k] : reals[k]; }

  std::string kinds;
  std::vector<int> ints;
  std::vector<Real> reals;
  std::vector<ListItem> items;
};

using ItemList = std::initializer_list<ListItem>;

// The record "777" is added by the loop below, so each input has to end with its own line feed.
// Otherwise 777 would join the last line and be skipped with it.
struct ReadCase {
  const char* name;
  std::string input;  // the statement's records, then a record "777"
  std::string kinds;
  // Double holds both limits of a 4-byte integer and each single value exactly, so one list can
  // serve both kinds of item.
  std::vector<double> expected;  // `unchanged` where the item keeps its value
};

// Each case runs two statements. With "1 2/ 3" the first takes 1 and 2, the slash leaves the third
// item at -99, and the 3 is dropped with its line, so the second statement must read 777.
TEST(FreeFormatRead, FillsItemsAndStartsNextStatementOnNextRecord) {
  // The input that expects this value lies 1e-25 above the midpoint between 1 and the next single
  // value. A conversion through double would lose that excess, land on the midpoint and round to
  // even, giving 1.
  const float after_one = std::nextafter(1.0f, 2.0f);
  const std::vector<ReadCase> cases = {
      {"null between commas", "1.0 , , 3.0\n", "rrr", {1, unchanged, 3}},
      {"repeat", "2*7.5\n", "rr", {7.5, 7.5}},
      {"slash keeps the rest", "100 /\n", "irr", {100, unchanged, unchanged}},
      {"slash mid line", "1 2/ 3\n", "rrr", {1, 2, unchanged}},
      {"slash first", "/ 5\n", "rr", {unchanged, unchanged}},
      {"comma first is null", ",5\n", "rr", {unchanged, 5}},
      {"comma, tab and blanks", "1,2\t3  ,  4\t,\t5\n", "rrrrr", {1, 2, 3, 4, 5}},
      {"several nulls", "1,,,4\n", "rrrr", {1, unchanged, unchanged, 4}},
      {"comma before record end is no null", "1,\n2\n", "rr", {1, 2}},
      {"comma after record end is null", "1,\n,2\n", "rrr", {1, unchanged, 2}},
      {"over several lines, blank lines skipped", "1\n\n   \n 2\n3 4 5\n", "rrr", {1, 2, 3}},
      {"extra values skipped", "1 2 3 4 5 6\n", "rr", {1, 2}},
      {"repeat beyond the items", "3*1.5\n", "rr", {1.5, 1.5}},
      {"null repeat", "3* 4\n", "rrrr", {unchanged, unchanged, unchanged, 4}},
      {"null repeat before comma", "2*,4\n", "rrr", {unchanged, unchanged, 4}},
      {"integer repeat", "2*3 -1\n", "iii", {3, 3, -1}},
      {"CR LF records", "1 2 9\r\n", "rr", {1, 2}},
      {"CR LF over lines", "1\r\n2\r\n", "rr", {1, 2}},
      {"exponent letters",
       "1.5e2 2.5D-1 3q1 4E+0 -5d0 +.5\n",
       "rrrrrr",
       {150, 0.25, 30, 4, -5, 0.5}},
      {"real written as integer", "7 -3 +2\n", "rrr", {7, -3, 2}},
      {"integer signs", "-12 +7 0\n", "iii", {-12, 7, 0}},
      {"integer limits", "-2147483648 2147483647\n", "ii", {-2147483648.0, 2147483647.0}},
      {"largest single real", "3.4028235e38 -3.4028235E+38\n", "rr", {FLT_MAX, -FLT_MAX}},
      {"below the normal range is zero", "1e-50 1e-40\n", "rr", {0, 0}},
      {"rounded once to single", "1.0000000596046447753906251\n", "r", {after_one}},
      {"mixed kinds", "3 2.5 4\n", "iri", {3, 2.5, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile file(c.input + "777\n");
    Statement s(c.kinds);
    // The lambda names its parameter type because a braced list has no type of its own that a
    // generic lambda could deduce.
    s.apply([&](ItemList items) { read_list(file.unit, items); });
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      if (c.kinds[k] == 'r')
        EXPECT_EQ(s.reals[k], static_cast<Real>(static_cast<float>(c.expected[k]))) << "item " << k;
      else
        EXPECT_EQ(s.ints[k], c.expected[k]) << "item " << k;
    }
    // Starting from 0 shows that 777 was really read. In "3*1.5" with two items, the third repeat
    // must not be carried over into this statement.
    int next = 0;
    read_list(file.unit, {item(next)});
    EXPECT_EQ(next, 777);
  }
}

// An empty list takes exactly one record, even a blank one, whereas a search for a value passes
// over blank lines. If the second call skipped blanks as well, it would use up the "5" and the
// last read would hit the end of the file.
TEST(FreeFormatRead, StatementWithNoItemsSkipsOneRecord) {
  InputFile file("title line, 1 2 3\n\n5\n");
  read_list(file.unit, {});
  read_list(file.unit, {});  // the blank line
  int v = 0;
  read_list(file.unit, {item(v)});
  EXPECT_EQ(v, 5);
}

// The second statement gets its values from "2 3", which the end of the file closes. A reader that
// waited for a line feed would raise the end-of-file error instead.
TEST(FreeFormatRead, LastLineWithoutLineFeedIsARecord) {
  InputFile file("1\n2 3");
  Real a = 0, b = 0, c = 0;
  read_list(file.unit, {item(a)});
  read_list(file.unit, {item(b), item(c)});
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
}

TEST(FreeFormatRead, ManyRecordsAcrossBufferRefills) {
  // Far more than one read buffer, with lines of uneven length.
  std::string content;
  // The lines come to about 339 kB. Their lengths differ, so a buffer boundary can fall inside a
  // number, a separator or the CR LF. For i = 14 the line is "14,   1.5", where the comma and the
  // blanks around it are one separator and make no null.
  for (int i = 0; i < 30000; ++i)
    content +=
        std::to_string(i) + (i % 7 == 0 ? ",  " : "") + " " + std::to_string(i % 13) + ".5\r\n";
  InputFile file(content);
  for (int i = 0; i < 30000; ++i) {
    // Both variables are reset for each record, so a value left from the previous one cannot pass
    // the checks.
    int a = -1;
    Real b = -1;
    read_list(file.unit, {item(a), item(b)});
    ASSERT_EQ(a, i);
    // A small integer plus 0.5 is exact in single precision, so plain equality is enough.
    ASSERT_EQ(b, static_cast<Real>(i % 13 + 0.5));
  }
  // Even a statement without items needs a record, so it reports the end once the last line has
  // been used.
  EXPECT_FALSE(read_list_or_end(file.unit, {}));
}

struct ErrorCase {
  const char* name;
  std::string input;
  std::string kinds;
  int error;
};

// The limits are tight. 3.4028235e38 is accepted above because it rounds to the largest single
// value, while 3.4028236e38 rounds past it and gives 64. In "2*" with three items the two nulls
// are used up, and the third item then meets the end, which gives 24.
TEST(FreeFormatRead, MalformedValuesAndEndOfFileAreFatal) {
  const std::vector<ErrorCase> cases = {
      {"point in integer", "12.0\n", "i", 64},
      {"exponent in integer", "1e5\n", "i", 64},
      {"integer above 4 bytes", "2147483648\n", "i", 64},
      {"integer below 4 bytes", "-2147483649\n", "i", 64},
      {"huge integer", "99999999999999999999999\n", "i", 64},
      {"real beyond single", "3.4028236e38\n", "r", 64},
      {"real far beyond single", "1e400\n", "r", 64},
      {"negative real beyond single", "-1.0D39\n", "r", 64},
      {"exponent without digits", "1.0e\n", "r", 64},
      {"sign alone", "-\n", "r", 64},
      {"letter after real", "1.0x\n", "r", 59},
      {"word", "abc\n", "r", 59},
      {"letter in integer", "12a\n", "i", 59},
      {"exponent letter first", "e5\n", "r", 59},
      {"parenthesis", "(1.0)\n", "r", 59},
      {"stray letter in second value", "1.0 x\n", "rr", 59},
      {"bad repeat count", "x*2\n", "rr", 59},
      {"ends inside the statement", "1 2\n", "rrr", 24},
      {"ends with a null repeat", "2*\n", "rrr", 24},
      {"empty file", "", "r", 24},
      {"only blank lines", "\n\n\n", "r", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile file(c.input);
    Statement s(c.kinds);
    auto failure =
        io_failure_of([&] { s.apply([&](ItemList items) { read_list(file.unit, items); }); });
    // The assertion guards the dereference below. It leaves the whole test, so the cases after a
    // failing one do not run.
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, c.error);
  }
}

// The comparison covers the complete diagnostic, so nothing may follow the file name.
TEST(FreeFormatRead, DiagnosticNamesErrorUnitAndFile) {
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {"12.0\n", "pemarch: severe (64): input conversion error, unit 1, file "},
      {"x\n", "pemarch: severe (59): list-directed I/O syntax error, unit 1, file "},
      {"", "pemarch: severe (24): end-of-file during read, unit 1, file "},
  };
  for (const auto& c : cases) {
    InputFile file(c.input);
    int v = 0;
    auto failure = io_failure_of([&] { read_list(file.unit, {item(v)}); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->diagnostic, c.text + file.path());
  }
}

// Items are stored one by one as they are converted. The 5 is in place before "2.5" fails as an
// integer, and the third item stays 0 although its text is a valid real.
TEST(FreeFormatRead, ValuesBeforeAnErrorStay) {
  InputFile file("5 2.5 1.5\n");
  Real a = 0;
  int b = 0;
  Real c = 0;
  ASSERT_TRUE(io_failure_of([&] { read_list(file.unit, {item(a), item(b), item(c)}); }));
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
}

TEST(FreeFormatRead, EndBranchReturnsEndAndKeepsFilledItems) {
  {
    InputFile file("5\n");
    Real a = -1, b = -1;
    EXPECT_FALSE(read_list_or_end(file.unit, {item(a), item(b)}));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, -1);
  }
  {
    InputFile file("");
    Real a = -1;
    EXPECT_FALSE(read_list_or_end(file.unit, {item(a)}));
    EXPECT_EQ(a, -1);
  }
  {
    // Using up the last record is not yet the end. Two statements succeed here, and the third
    // returns false because it needs a record after "3".
    InputFile file("1 2\n3\n");
    Real a = -1, b = -1;
    EXPECT_TRUE(read_list_or_end(file.unit, {item(a), item(b)}));
    EXPECT_TRUE(read_list_or_end(file.unit, {item(a)}));
    EXPECT_EQ(a, 3);
    EXPECT_FALSE(read_list_or_end(file.unit, {item(a)}));
  }
  {
    // The end branch covers the end only: a malformed value stays fatal.
    InputFile file("x\n");
    Real a = 0;
    auto failure = io_failure_of([&] { read_list_or_end(file.unit, {item(a)}); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, 59);
  }
}

// The count includes nulls but not items cut off by a slash: "50,,30,3" gives 4 and "50 25 30 /"
// gives 3, both with status ok. On an error it counts the items before the bad value.
TEST(FreeFormatRead, FromTextReturnsStatusAndItemsReached) {
  struct Case {
    std::string text;
    TextReadStatus status;
    int items_read;
    std::vector<double> expected;  // freq, src_depth, rcv_depth, run_mode
  } cases[] = {
      {"50 25 30", TextReadStatus::end, 3, {50, 25, 30, 0}},
      {"50 25 30 2", TextReadStatus::ok, 4, {50, 25, 30, 2}},
      {"50,25,30,0 more", TextReadStatus::ok, 4, {50, 25, 30, 0}},
      {"50,,30,3", TextReadStatus::ok, 4, {50, -1, 30, 3}},
      {"50 25 30 /", TextReadStatus::ok, 3, {50, 25, 30, 0}},
      {"50 x 30 2", TextReadStatus::error, 1, {50, -1, -1, 0}},
      {"50 25 30 2.5", TextReadStatus::error, 3, {50, 25, 30, 0}},
      {"50 25 1e99 2", TextReadStatus::error, 2, {50, 25, -1, 0}},
      {"", TextReadStatus::end, 0, {-1, -1, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string line = c.text;
    // The text is padded to a fixed 60 characters, so trailing blanks must not count as values,
    // and the empty case is a line of blanks.
    line.resize(60, ' ');
    Real freq = -1, src = -1, rcv = -1;
    // The mode starts at 0, not -1, so a mode of 0 that was read looks like one left alone. The
    // item count tells them apart: 4 for "50,25,30,0 more", 3 for "50 25 30".
    int mode = 0;
    int items_read = -1;
    TextReadStatus status =
        read_list_from_text(line, {item(freq), item(src), item(rcv), item(mode)}, &items_read);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(items_read, c.items_read);
    EXPECT_EQ(freq, c.expected[0]);
    EXPECT_EQ(src, c.expected[1]);
    EXPECT_EQ(rcv, c.expected[2]);
    EXPECT_EQ(mode, c.expected[3]);
  }
}

TEST(FreeFormatRead, TextOfFixedLength) {
  // With "bc" added the line has 61 characters. A read of 60 keeps the b and drops the c, and the
  // next read must start on the following record, not at the c.
  const std::string long_line(59, 'a');
  InputFile file("1 2 3 rest\nshort\r\n" + long_line + "bc\n" + "tab\there\n");
  Real first = 0;
  read_list(file.unit, {item(first)});  // leaves the rest of line 1 unread
  // The text read starts at the next record: what the read before left is not seen.
  std::string text;
  read_text(file.unit, 60, text);
  EXPECT_EQ(text, "short" + std::string(55, ' '));
  read_text(file.unit, 60, text);
  EXPECT_EQ(text, long_line + "b");
  // The record has 8 characters, the tab counting as one, so two blanks fill it up to 10.
  read_text(file.unit, 10, text);
  EXPECT_EQ(text, "tab\there  ");
  auto failure = io_failure_of([&] { read_text(file.unit, 60, text); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, 24);
}

}  // namespace
}  // namespace pemarch::testing
