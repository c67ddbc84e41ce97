// One value of a list-directed statement: its syntax, its conversion to an
// integer or a single-precision item, and why a value the reader refused does
// not read as its item.
#include <fenv.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "io/free_format.h"
#include "io/free_format_values.h"

namespace pemarch {

namespace list_values {

namespace {

// Characters that may appear in a numeric value at all.
bool is_numeric_char(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e' ||
         c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

bool all_numeric_chars(std::string_view token) {
  for (char c : token)
    if (!is_numeric_char(c)) return false;
  return true;
}

// A malformed value is a syntax error when it holds a character that no number
// can contain, or starts with a letter; otherwise (a point or an exponent in an
// integer, a misplaced sign) it is a conversion error.
Outcome malformed(std::string_view token) {
  if (!all_numeric_chars(token)) return Outcome::syntax;
  std::size_t first = token[0] == '+' || token[0] == '-' ? 1 : 0;
  if (first < token.size()) {
    char c = token[first];
    if (c != '.' && c != '+' && c != '-' && (c < '0' || c > '9')) return Outcome::syntax;
  }
  return Outcome::conversion;
}

}  // namespace

bool integer_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

bool real_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  int digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i == t.size()) return true;
  char e = t[i];
  if (e != 'E' && e != 'e' && e != 'D' && e != 'd' && e != 'Q' && e != 'q') return false;
  ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  int exponent_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exponent_digits;
  return exponent_digits > 0 && i == t.size();
}

Outcome convert_integer(std::string_view token, int& value) {
  if (!integer_syntax(token)) return malformed(token);
  std::size_t start = token[0] == '+' ? 1 : 0;
  long long parsed = 0;
  auto [end, error] = std::from_chars(token.data() + start, token.data() + token.size(), parsed);
  if (error != std::errc() || end != token.data() + token.size() || parsed < INT32_MIN ||
      parsed > INT32_MAX)
    return Outcome::conversion;
  value = static_cast<int>(parsed);
  return Outcome::ok;
}

Outcome convert_real(std::string_view token, Real& value) {
  if (!real_syntax(token)) return malformed(token);
  char text[512];
  if (token.size() >= sizeof text) return Outcome::conversion;
  for (std::size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    text[i] = (c == 'D' || c == 'd' || c == 'Q' || c == 'q') ? 'E' : c;
  }
  text[token.size()] = '\0';
  // Straight to single precision, rounded once.  A value beyond the single
  // range raises the overflow flag inside the conversion: hold the traps of
  // the run while it is done, and refuse the value instead.
  fenv_t saved;
  feholdexcept(&saved);
  errno = 0;
  float single = std::strtof(text, nullptr);
  bool overflow = errno == ERANGE && std::isinf(single);
  fesetenv(&saved);
  if (overflow) return Outcome::conversion;
  // Below the normal range the value is zero, as every denormal of the run is.
  if (std::fpclassify(single) == FP_SUBNORMAL) single = std::copysign(0.0f, single);
  value = single;  // every input real is a single-precision value
  return Outcome::ok;
}

}  // namespace list_values

std::string_view unread_text(UnreadValue why) {
  switch (why) {
    case UnreadValue::not_a_number:
      return "is not a number";
    case UnreadValue::beyond_single:
      return "lies beyond the single-precision range";
    case UnreadValue::not_an_integer:
      return "is not an integer";
    case UnreadValue::integer_too_large:
      return "does not fit a 4-byte integer";
  }
  return "is not a number";
}

UnreadValue why_not_read(std::string_view value, bool integer) {
  if (integer) {
    // A whole number that the reader refuses as an integer is too large for one.
    int ignored = 0;
    const bool whole = value.find_first_not_of("+-0123456789") == std::string_view::npos;
    const bool fits = read_list_from_text(value, {item(ignored)}) == TextReadStatus::ok;
    return whole && !fits ? UnreadValue::integer_too_large : UnreadValue::not_an_integer;
  }
  // A number written with an exponent letter E, D or Q that is too large for
  // single precision; anything else is no number at all.
  std::string text(value);
  for (char& c : text)
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end != text.c_str() && *end == '\0' && std::isfinite(number) &&
      std::fabs(number) > std::numeric_limits<float>::max())
    return UnreadValue::beyond_single;
  return UnreadValue::not_a_number;
}

}  // namespace pemarch
