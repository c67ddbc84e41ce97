// Test helper: reads the field file of a run in run mode 1 (the sample count,
// then one record of complex single-precision samples per field output).
#pragma once

#include <complex>
#include <string>
#include <vector>

namespace pemarch::testing {

struct FieldRecords {
  int samples = 0;
  std::vector<std::vector<std::complex<float>>> records;
};

// Parses the bytes of a field file; throws on a malformed record.
FieldRecords parse_field_file(const std::string& bytes);

}  // namespace pemarch::testing
