// One value of a list-directed statement: the characters that separate
// values, the syntax of integers and reals, and their conversion to the
// item's type.  Internal to src/io: the statement reader (free_format_read.cpp)
// and the account of a refused value (free_format_values.cpp) share them.
#pragma once

#include <string_view>

#include "state/model_state.h"

namespace pemarch::list_values {

// How reading a statement, or converting one of its values, came out: the
// end of the file, a syntax error (59) or a conversion error (64).
enum class Outcome { ok, end, syntax, conversion };

// Blanks that separate values (a record end counts as one too).
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Optional sign, then one or more digits.
bool integer_syntax(std::string_view t);

// Optional sign, digits with or without a point (at least one digit), then an
// optional exponent letter E, D or Q with an optional sign and digits.
bool real_syntax(std::string_view t);

// The value of an integer item: a 4-byte integer.
Outcome convert_integer(std::string_view token, int& value);

// The value of a real item, rounded once to single precision.
Outcome convert_real(std::string_view token, Real& value);

}  // namespace pemarch::list_values
