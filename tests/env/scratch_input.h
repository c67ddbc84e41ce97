// Unit 1 connected to a scratch file, for the tests of the readers.
#pragma once

#include <cstdlib>
#include <string>

#include "io/units.h"
#include "support/program.h"

namespace pemarch::testing {

// Writes `text` to a scratch file and hands out unit 1 bound to it.
class ScratchInput {
 public:
  explicit ScratchInput(const std::string& text)
      : unit_(1, named_file((dir_ / "input").string())) {
    dir_.write("input", text);
  }

  InputUnit& unit() { return unit_; }

  // The next record of the unit, or "<end>" at end of file.
  std::string next_record() {
    std::string_view record;
    return unit_.next_record(record) ? std::string(record) : std::string("<end>");
  }

 private:
  ScratchDir dir_;
  InputUnit unit_;
};

}  // namespace pemarch::testing
