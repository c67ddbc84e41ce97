// Unit 1 connected to a scratch file, for the tests of the readers.
#pragma once

#include <cstdlib>
#include <string>

#include "io/units.h"
#include "support/program.h"

namespace pemarch::testing {

// Writes `text` to a scratch file and hands out unit 1 bound to it.  The unit
// takes its file name from FORT1 here, so the variable is set only briefly.
class ScratchInput {
 public:
  explicit ScratchInput(const std::string& text) {
    dir_.write("input", text);
    const std::string path = (dir_ / "input").string();
    setenv("FORT1", path.c_str(), 1);
    unit_.file_name();
    unsetenv("FORT1");
  }

  InputUnit& unit() { return unit_; }

  // The next record of the unit, or "<end>" at end of file.
  std::string next_record() {
    std::string_view record;
    return unit_.next_record(record) ? std::string(record) : std::string("<end>");
  }

 private:
  ScratchDir dir_;
  InputUnit unit_{1};
};

}  // namespace pemarch::testing
