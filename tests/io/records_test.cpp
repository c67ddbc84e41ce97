// Binary records byte for byte: unformatted records (length, data, length),
// appending to an unformatted file, and direct-access records (placement,
// zero fill, extension, the errors of a missing file and a missing record).
#include "io/records.h"

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io_fixture.h"

namespace pemarch::testing {
namespace {

// Each value is narrowed to one char, so 0xbb keeps its bit pattern even where char is signed.
// Appending char by char also lets zero bytes into the string, which a C string literal would cut
// short.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Returns a view of the caller's object, not a copy, so the object has to outlive the use of the
// span. The tests therefore pass named variables or array elements.
template <class T>
std::span<const std::byte> as_bytes_of(const T& value) {
  return std::as_bytes(std::span(&value, 1));
}

template <class T>
std::string raw(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

TEST(UnformattedRecords, Layout) {
  ScratchDir dir;
  ScopedEnv env("FORT3", (dir / "field").string());
  OutputUnit unit(3);
  const std::int32_t forty = 40;
  write_unformatted(unit, {as_bytes_of(forty)});
  // An empty list still makes a record: a leading and a trailing length of 0 with nothing between,
  // 8 bytes in all.
  write_unformatted(unit, {});
  const float range = 1500.0f;
  const std::array<std::complex<float>, 2> field = {{{1.0f, -2.0f}, {0.5f, 0.25f}}};
  // Two pieces go into one record, so its length counts both: 4 bytes for the float plus 2 * 8 for
  // the complex values gives 20.
  write_unformatted(unit, {as_bytes_of(range), std::as_bytes(std::span(field))});
  unit.close();

  std::string expected = bytes({4, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0});
  expected += bytes({0, 0, 0, 0, 0, 0, 0, 0});
  expected += bytes({20, 0, 0, 0}) + raw(range) + raw(1.0f) + raw(-2.0f) + raw(0.5f) + raw(0.25f) +
              bytes({20, 0, 0, 0});
  EXPECT_EQ(dir.read("field"), expected);
  // The expectation above builds its floats with raw and would match in either byte order, so this
  // pins the order itself. 1500 is 1.46484375 * 2^10, which is 0x44bb8000, stored lowest byte
  // first.
  EXPECT_EQ(raw(1500.0f), bytes({0x00, 0x80, 0xbb, 0x44}));  // IEEE single, little-endian
}

TEST(UnformattedRecords, ManyPiecesMakeOneRecord) {
  ScratchDir dir;
  ScopedEnv env("FORT3", (dir / "field").string());
  OutputUnit unit(3);
  std::array<std::int32_t, 20> values{};
  for (int i = 0; i < 20; ++i) values[i] = i + 1;
  // Captures the array by reference and returns a span into it, so the twenty pieces point at live
  // elements of values. Together they hold 20 * 4 = 80 bytes, the length expected at both ends of
  // the single record.
  const auto v = [&](int i) { return as_bytes_of(values[i]); };
  write_unformatted(unit, {v(0),  v(1),  v(2),  v(3),  v(4),  v(5),  v(6),  v(7),  v(8),  v(9),
                           v(10), v(11), v(12), v(13), v(14), v(15), v(16), v(17), v(18), v(19)});
  unit.close();
  std::string data;
  for (auto value : values) data += raw(value);
  EXPECT_EQ(dir.read("field"), bytes({80, 0, 0, 0}) + data + bytes({80, 0, 0, 0}));
}

TEST(UnformattedRecords, AppendKeepsEarlierRecordsAndCreatesTheFile) {
  ScratchDir dir;
  const std::string file = (dir / "fallback").string();
  const std::int32_t one = 1, two = 2;
  // The directory starts empty, so this call has to create the file. The next one must leave these
  // 12 bytes in place and add 16 more: length 8, two integers, length 8.
  append_unformatted(named_file(file), 10, {as_bytes_of(one)});
  append_unformatted(named_file(file), 10, {as_bytes_of(two), as_bytes_of(one)});
  EXPECT_EQ(dir.read("fallback"), bytes({4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 8, 0,
                                         0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0}));

  // /dev/full can be opened but refuses data for lack of space, so the failure comes from the
  // write. The unit number 10 passed here is the one the diagnostic names.
  auto failure = io_failure_of([&] { append_unformatted(named_file("/dev/full"), 10, {as_bytes_of(one)}); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->diagnostic,
            "pemarch: severe (38): error during write, unit 10, file /dev/full");
}

// A direct-access file of `records` records of `words` 4-byte words, record n
// filled with the byte n.
std::string numbered_records(int records, int words) {
  std::string content;
  // Filling each record with its own number shows which record a read returned, or which one a
  // write disturbed.
  for (int n = 1; n <= records; ++n) content += std::string(4 * words, static_cast<char>(n));
  return content;
}

TEST(DirectAccessRecords, ReadAndWritePlaceRecordsByNumber) {
  ScratchDir dir;
  dir.write("archive", numbered_records(3, 2));
  const std::string file = (dir / "archive").string();
  DirectAccessFile archive;
  // The record length is given in 4-byte words: 2 here, hence the 8 bytes checked below. A return
  // of 0 means the file was opened.
  ASSERT_EQ(archive.open_existing(named_file(file), 10, 2), 0);
  EXPECT_EQ(archive.record_bytes(), 8);

  // A read takes the first bytes of the record.
  std::array<std::byte, 3> head{};
  // The span's size sets how much is read: 3 of the 8 bytes of record 2, which starts at offset 8.
  archive.read(2, head);
  for (auto b : head) EXPECT_EQ(b, std::byte{2});
  std::array<std::byte, 8> whole{};
  // Record 3 covers offsets 16 to 23, so its last byte is also the last byte of the file.
  archive.read(3, whole);
  EXPECT_EQ(whole[7], std::byte{3});

  // A write fills the rest of its record with zeros and leaves the others.
  const std::int32_t value = 0x01020304;
  // Four bytes are given for an 8-byte record. The other four must become zero instead of keeping
  // the old value 2.
  archive.write(2, {as_bytes_of(value)});
  // Beyond the end: the file grows to hold the record.
  archive.write(5, {as_bytes_of(value), as_bytes_of(value)});
  archive.close();

  std::string expected = std::string(8, '\1') + raw(value) + std::string(4, '\0') +
                         std::string(8, '\3') + std::string(8, '\0') + raw(value) + raw(value);
  EXPECT_EQ(dir.read("archive"), expected);
}

TEST(DirectAccessRecords, MissingFileIsReturnedNotFatal) {
  ScratchDir dir;
  DirectAccessFile archive;
  EXPECT_EQ(archive.open_existing(named_file((dir / "none").string()), 10, 20), 29);
  // The exact number for a directory is left open; it has to be positive, since 0 means success.
  EXPECT_GT(archive.open_existing(named_file(dir.path().string()), 10, 20), 0);  // a directory
  EXPECT_TRUE(dir.entries().empty());
}

TEST(DirectAccessRecords, FatalErrors) {
  ScratchDir dir;
  dir.write("archive", numbered_records(2, 2));
  dir.write("empty", "");
  const std::string file = (dir / "archive").string();
  const std::int32_t value = 7;
  std::array<std::byte, 8> record{};
  // Twelve bytes against a record of 8, for the two cases where the transfer is longer than the
  // record.
  std::array<std::byte, 12> too_long{};
  struct Case {
    const char* name;
    const char* file;
    std::function<void(DirectAccessFile&)> action;
    int error;
  } cases[] = {
      {"record beyond the end", "archive", [&](DirectAccessFile& a) { a.read(3, record); }, 36},
      {"record 1 of an empty file", "empty", [&](DirectAccessFile& a) { a.read(1, record); }, 36},
      {"record 0", "archive", [&](DirectAccessFile& a) { a.read(0, record); }, 36},
      {"write to record 0", "archive",
       [&](DirectAccessFile& a) { a.write(0, {as_bytes_of(value)}); }, 36},
      {"read longer than a record", "archive", [&](DirectAccessFile& a) { a.read(1, too_long); },
       67},
      {"write longer than a record", "archive",
       [&](DirectAccessFile& a) { a.write(1, {std::as_bytes(std::span(too_long))}); }, 66},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.file).string();
    DirectAccessFile archive;
    // Opening stands outside the captured action and has to succeed for the empty file too, so the
    // error can come from the read or write alone.
    ASSERT_EQ(archive.open_existing(named_file(path), 10, 2), 0);
    auto failure = io_failure_of([&] { c.action(archive); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, c.error);
    // A position of 0 means the diagnostic begins with this text; the wording between it and the
    // unit is left unchecked here.
    EXPECT_EQ(failure->diagnostic.find("pemarch: severe (" + std::to_string(c.error) + "): "), 0u);
    EXPECT_NE(failure->diagnostic.find(", unit 10, file " + path), std::string::npos);
  }
  EXPECT_EQ(dir.read("archive"), numbered_records(2, 2));  // no failed write touched it
}

}  // namespace
}  // namespace pemarch::testing
