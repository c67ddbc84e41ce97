// The 16 bytes pemarch-archive writes after the header block of record 1, as
// its format is documented (tools/archive/README.md): "PEMARCH" and a byte 1,
// the element count as a 4-byte integer, and the 32-bit FNV-1a checksum of
// the 92 bytes before the checksum.  Written here on its own, so that the
// tests hold the files to the documented bytes, not to the code that makes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace pemarch::testing {

inline std::string archive_signature(const std::string& header_80, int n_elem) {
  std::string mark = std::string("PEMARCH\x01", 8) + std::string(4, '\0');
  const std::int32_t count = n_elem;
  std::memcpy(mark.data() + 8, &count, 4);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : header_80 + mark) hash = (hash ^ c) * 16777619u;
  std::string sum(4, '\0');
  std::memcpy(sum.data(), &hash, 4);
  return mark + sum;
}

}  // namespace pemarch::testing
