// Test helper: reads the transmission-loss file of a run (range and TL per record).
#pragma once

#include <string>
#include <vector>

namespace pemarch::testing {

struct TlCurve {
  std::vector<double> range;  // m
  std::vector<double> tl;     // dB
};

// Parses the text of a transmission-loss file: two reals per CR LF record.
TlCurve parse_tl(const std::string& text);

}  // namespace pemarch::testing
