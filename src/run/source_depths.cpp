// What a run of several source depths keeps of each depth besides its field:
// the name its messages give it, and the files it wrote.
#include <charconv>

#include "io/messages.h"
#include "run/run.h"

namespace pemarch {

MessageDepth messages_depth(const CommandLine& command, const std::string& text, Real depth) {
  if (command.source_depths.size() < 2) return {};
  // The value as the run holds it, in the fewest digits that read back to it.
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, depth);
  return {text, std::string(digits, end.ptr)};
}

void keep_depth_files(const DepthSweep& sweep, Units& units) {
  for (const SourceDepth& depth : sweep.depths) {
    if (!depth.units) continue;
    for (const OutputUnit* unit : {&depth.units->tl_file, &depth.units->field_file})
      if (unit->records_written() > 0)
        units.depth_files.push_back({unit->number(), unit->file(), unit->records_written()});
  }
}

}  // namespace pemarch
