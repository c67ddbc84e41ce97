// The pieces of the run report (a JSON document, src/cli/report.h) that the
// messages and the end of a run share: JSON strings, and one message as the
// report holds it.
#pragma once

#include <string>
#include <string_view>

#include "io/message_ids.h"

namespace pemarch {

// A JSON string of `text`, quoted: quotes, backslashes and control characters
// escaped, bytes that are no UTF-8 replaced by U+FFFD.
std::string json_string(std::string_view text);

// {"id": ..., "kind": ..., "record": {...} or null, "value": ... or null,
// "text": ..., "source_depth": a number or null}
std::string message_json(const SaidMessage& message);

}  // namespace pemarch
