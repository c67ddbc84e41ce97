// Free-format (list-directed) writing of text records: integers in 12 characters,
// reals in 15 (fixed-point or exponent form by their magnitude), complexes, text;
// one record to a system call, or many made ahead.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/free_format.h"
#include "io/run_end.h"

namespace pemarch {

namespace {

// The text of a real item without padding, and how it is laid out.
struct RealText {
  // The longest text is a negative number in exponent form, such as "-1.2345678E-38" with 14
  // characters. TextRecord::real prints this array with %s, so it relies on the terminator that
  // snprintf leaves.
  char digits[32];
  int length;
  bool fixed;  // fixed-point form: right-justified in 11 characters, then 4 blanks
};

// Zero-initialising the result leaves fixed false for NaN, the infinities, zero and the exponent
// form; only the fixed-point branch sets it.
RealText real_text(float value) {
  RealText out{};
  double v = value;
  // NaN and the infinities must leave before the probe: their printed form has no 'e', so strchr
  // would return null.
  if (std::isnan(v)) {
    out.length = std::snprintf(out.digits, sizeof out.digits, "NaN");
    return out;
  }
  if (std::isinf(v)) {
    out.length = std::snprintf(out.digits, sizeof out.digits, v < 0 ? "-Infinity" : "Infinity");
    return out;
  }
  // Zero skips the probe, whose exponent of 0 would select fixed-point form. It prints as
  // "0.0000000E+00", and negative zero keeps its sign.
  if (v != 0) {
    // Round to 7 significant digits to find the magnitude of the rounded value.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.6e", std::fabs(v));
    int exponent = std::atoi(std::strchr(probe, 'e') + 1);
    // Seven significant digits are kept on either side of the point: 1500 has exponent 3, so 4
    // digits precede the point and 3 follow, "1500.000", while 0.25 gives "0.2500000". An exponent
    // of 7 or of -2 goes to the exponent form below.
    if (exponent >= -1 && exponent <= 6) {
      int before_point = exponent >= 0 ? exponent + 1 : 0;
      // The # flag keeps the point when no decimals remain: 1234567 prints as "1234567.".
      out.length = std::snprintf(out.digits, sizeof out.digits, "%#.*f", 7 - before_point, v);
      out.fixed = true;
      return out;
    }
  }
  out.length = std::snprintf(out.digits, sizeof out.digits, "%.7E", v);
  return out;
}

}  // namespace

// Both layouts fill 15 characters. The subtractions stay positive because a fixed-point text has
// at most 10 characters and the others at most 14; a negative difference would turn into a huge
// count.
std::string format_real(float value) {
  RealText t = real_text(value);
  std::string field;
  if (t.fixed) {
    field.assign(static_cast<std::size_t>(11 - t.length), ' ');
    field.append(t.digits, static_cast<std::size_t>(t.length));
    field.append(4, ' ');
  } else {
    field.assign(static_cast<std::size_t>(15 - t.length), ' ');
    field.append(t.digits, static_cast<std::size_t>(t.length));
  }
  return field;
}

// A piece that exactly fills the buffer is accepted. No terminator is stored, so length_ alone
// marks the end.
void TextRecord::append(std::string_view piece) {
  if (length_ + static_cast<int>(piece.size()) > capacity)
    internal_error("a text record longer than its buffer");
  std::memcpy(buffer_ + length_, piece.data(), piece.size());
  length_ += static_cast<int>(piece.size());
}

// The longest int, -2147483648, takes 11 characters, so a blank always separates the field from
// what precedes it.
TextRecord& TextRecord::integer(int value) {
  char field[16];
  int n = std::snprintf(field, sizeof field, "%12d", value);
  append(std::string_view(field, static_cast<std::size_t>(n)));
  empty_ = false;
  last_was_text_ = false;
  return *this;
}

TextRecord& TextRecord::real(float value) {
  RealText t = real_text(value);
  int width = t.fixed ? 11 : 15;
  char field[32];
  int n = std::snprintf(field, sizeof field, "%*s%s", width, t.digits, t.fixed ? "    " : "");
  append(std::string_view(field, static_cast<std::size_t>(n)));
  empty_ = false;
  last_was_text_ = false;
  return *this;
}

// The parts are not padded: (1,0) gives " (1.000000,0.0000000E+00)".
TextRecord& TextRecord::complex(std::complex<float> value) {
  RealText re = real_text(value.real());
  RealText im = real_text(value.imag());
  append(" (");
  append(std::string_view(re.digits, static_cast<std::size_t>(re.length)));
  append(",");
  append(std::string_view(im.digits, static_cast<std::size_t>(im.length)));
  append(")");
  empty_ = false;
  last_was_text_ = false;
  return *this;
}

// Only a text that opens the record or follows a number gets a blank; consecutive texts join, so
// "a" then "b" gives " ab".
TextRecord& TextRecord::text(std::string_view value) {
  if (empty_ || !last_was_text_) append(" ");
  append(value);
  empty_ = false;
  last_was_text_ = true;
  return *this;
}

std::string_view TextRecord::str() const {
  if (empty_) return " ";
  return std::string_view(buffer_, static_cast<std::size_t>(length_));
}

// The const_cast is needed because iovec holds a non-const pointer. Two pieces spare a copy of the
// record just to add its line end.
void write_record(OutputUnit& unit, std::string_view record_text) {
  iovec pieces[2] = {{const_cast<char*>(record_text.data()), record_text.size()},
                     {const_cast<char*>("\r\n"), 2}};
  unit.write_record(pieces, 2);
}

void write_record(OutputUnit& unit, const TextRecord& record) { write_record(unit, record.str()); }

void append_record(std::string& records, const TextRecord& record) {
  records += record.str();
  records += "\r\n";
}

// The parts must already carry their line ends, as append_record leaves them. Each part is
// searched separately, so a CR LF pair has to lie within one part. For "ab\r\n" and "c\r\n" the
// ends are 4 and 7.
void write_records(OutputUnit& unit, std::initializer_list<std::string_view> parts) {
  constexpr int max_parts = 8;
  if (parts.size() > max_parts) internal_error("write_records given more than 8 parts");
  iovec pieces[max_parts];
  int count = 0;
  std::vector<std::size_t> ends;  // of every record, from the start of the first
  std::size_t offset = 0;
  for (std::string_view part : parts) {
    pieces[count++] = {const_cast<char*>(part.data()), part.size()};
    for (std::size_t at = part.find("\r\n"); at != std::string_view::npos;
         at = part.find("\r\n", at + 2))
      ends.push_back(offset + at + 2);
    offset += part.size();
  }
  unit.write_records(pieces, count, ends);
}

}  // namespace pemarch
