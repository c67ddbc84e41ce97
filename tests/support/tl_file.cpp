// Test helper: reads the transmission-loss file of a run.
#include "support/tl_file.h"

#include <sstream>
#include <stdexcept>

namespace pemarch::testing {

TlCurve parse_tl(const std::string& text) {
  TlCurve curve;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // getline has taken off the LF, so the CR must still stand at the end; an empty line fails
    // too. The extraction below skips the CR as white space and ignores anything after two reals.
    if (line.empty() || line.back() != '\r') throw std::runtime_error("record without CR LF");
    std::istringstream values(line);
    double r, tl;
    if (!(values >> r >> tl)) throw std::runtime_error("bad record: " + line);
    curve.range.push_back(r);
    curve.tl.push_back(tl);
  }
  return curve;
}

}  // namespace pemarch::testing
