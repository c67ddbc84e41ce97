// Test helper: reads the field file of a run in run mode 1.
#include "support/field_file.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace pemarch::testing {

namespace {

// One unformatted record: length, data, length.
std::string next_record(const std::string& bytes, std::size_t& at) {
  std::int32_t head, tail;
  if (at + 4 > bytes.size()) throw std::runtime_error("truncated length field");
  std::memcpy(&head, bytes.data() + at, 4);
  // The sign is tested first because a negative length cast to size_t would become huge. The 8
  // counts both length fields: at offset 0 with head = 4, the file must hold at least 12 bytes.
  if (head < 0 || at + 8 + static_cast<std::size_t>(head) > bytes.size())
    throw std::runtime_error("truncated record");
  std::memcpy(&tail, bytes.data() + at + 4 + head, 4);
  if (tail != head) throw std::runtime_error("length fields disagree");
  std::string data = bytes.substr(at + 4, static_cast<std::size_t>(head));
  // The offset moves past data and both length fields only once they agree, so the next call
  // starts on a record boundary.
  at += 8 + static_cast<std::size_t>(head);
  return data;
}

}  // namespace

FieldRecords parse_field_file(const std::string& bytes) {
  FieldRecords field;
  std::size_t at = 0;
  std::string header = next_record(bytes, at);
  if (header.size() != 4) throw std::runtime_error("header record is not one integer");
  std::memcpy(&field.samples, header.data(), 4);
  while (at < bytes.size()) {
    std::string data = next_record(bytes, at);
    // A complex<float> sample takes 8 bytes, so 3 samples need a 24-byte record. Matching sizes
    // keep the memcpy below inside the vector.
    if (data.size() != 8 * static_cast<std::size_t>(field.samples))
      throw std::runtime_error("field record of the wrong length");
    std::vector<std::complex<float>> samples(static_cast<std::size_t>(field.samples));
    std::memcpy(samples.data(), data.data(), data.size());
    field.records.push_back(std::move(samples));
  }
  return field;
}

}  // namespace pemarch::testing
