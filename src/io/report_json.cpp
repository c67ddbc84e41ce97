// JSON strings and the messages of the run report.
#include "io/report_json.h"

#include <cstdio>

#include "io/messages.h"

namespace pemarch {

namespace {

// The length of the UTF-8 sequence at text[k], or 0 when it is none.
std::size_t utf8_length(std::string_view text, std::size_t k) {
  // Where plain char is signed, a byte from 0x80 up would be negative and pass the c < 0x80 test
  // as ASCII.
  const unsigned char c = static_cast<unsigned char>(text[k]);
  // The lead byte's high bits give the length: 0xc3 >> 5 is 0x6, so 2 bytes; a stray continuation
  // byte such as 0x82 matches no case and gives 0.
  std::size_t n = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xe  ? 3
                  : (c >> 3) == 0x1e ? 4
                                     : 0;
  // Must come before the loop, which reads up to text[k + n - 1]; a sequence cut off by the end of
  // the text counts as none.
  if (n == 0 || k + n > text.size()) return 0;
  for (std::size_t j = 1; j < n; ++j)
    if ((static_cast<unsigned char>(text[k + j]) >> 6) != 0x2) return 0;
  return n;
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t k = 0; k < text.size();) {
    const char c = text[k];
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else if (u >= 0x80) {
      const std::size_t n = utf8_length(text, k);
      // Only one byte is skipped, so valid text right after a broken sequence survives: e2 82 41
      // gives two replacements, then A.
      if (n == 0) {
        out += "\\ufffd";
        ++k;
        continue;
      }
      out.append(text.substr(k, n));
      k += n;
      continue;
    } else {
      out += c;
    }
    ++k;
  }
  return out + "\"";
}

std::string message_json(const SaidMessage& m) {
  const MessageEntry& entry = message(m.id);
  std::string out = "{\"id\": " + json_string(entry.name) +
                    ", \"kind\": " + json_string(kind_name(entry.kind)) + ", \"record\": ";
  // Either a line or a named record is enough for an object; the parts still unknown in it become
  // null.
  if (m.place.line > 0 || m.place.record != InputRecord::unnamed) {
    out +=
        "{\"line\": " + (m.place.line > 0 ? std::to_string(m.place.line) : std::string("null")) +
        ", \"key\": " + json_string(input_record_key(m.place.record)) +
        ", \"name\": " + json_string(input_record_name(m.place.record)) + ", \"block\": " +
        (m.place.block > 0 ? std::to_string(m.place.block) : std::string("null")) +
        ", \"item\": " + (m.place.item > 0 ? std::to_string(m.place.item) : std::string("null")) +
        "}";
  } else {
    out += "null";
  }
  out +=
      ", \"value\": " + (m.place.value.empty() ? std::string("null") : json_string(m.place.value));
  // The depth goes in unquoted, so its text has to be a valid JSON number already.
  out += ", \"text\": " + json_string(m.text) +
         ", \"source_depth\": " + (m.depth.named() ? m.depth.number : std::string("null")) + "}";
  return out;
}

}  // namespace pemarch
