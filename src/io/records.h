// Binary records: unformatted sequential records (units 3 and the archive's
// fallback file) and direct-access records (the results archive).
//
// An unformatted record is a 4-byte little-endian length L, L bytes of data and
// L again; a record with no data is two zero lengths.  Integers are 4 bytes
// little-endian, reals IEEE single precision, complexes real part then imaginary.
// A direct-access record is a fixed number of bytes, record n starting at byte
// (n - 1) x record length, without length fields.
#pragma once

#include <sys/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "io/units.h"

namespace pemarch {

static_assert(std::endian::native == std::endian::little,
              "record layouts are written straight from memory on little-endian hosts");

// Writes one unformatted record whose data are the concatenated pieces, with
// one system call.
void write_unformatted(OutputUnit& unit, std::initializer_list<std::span<const std::byte>> pieces);

// Appends one unformatted record to a file opened for appending (created when
// absent).  Fatal error 38, naming `unit`, when the file cannot be opened or
// written; a record the system refused part of is cut off again first.
void append_unformatted(const UnitFile& file, int unit,
                        std::initializer_list<std::span<const std::byte>> pieces);

// A direct-access file of fixed-length records, connected for one use.
class DirectAccessFile {
 public:
  DirectAccessFile() = default;
  ~DirectAccessFile();
  DirectAccessFile(const DirectAccessFile&) = delete;
  DirectAccessFile& operator=(const DirectAccessFile&) = delete;

  // Opens an existing file for reading and writing, with records of
  // `record_words` 4-byte words.  Returns 0, or a positive error number (29
  // when the file does not exist, 39 otherwise) without stopping the run.
  int open_existing(const UnitFile& file, int unit, int record_words);

  // Reads the first bytes of record n into `data`.  Fatal error 36 when the
  // record lies beyond the end of the file (or n < 1), 39 when the read fails,
  // 67 when `data` is longer than a record.
  void read(long record, std::span<std::byte> data);

  // Writes record n: the pieces, then zero bytes to the record's length, as one
  // positioned write of the whole record, so that concurrent writers of other
  // records never interleave.  A record beyond the end extends the file (the
  // records skipped read as zeros).  Fatal error 38 when the write fails (the
  // record and the file's end are first put back as they were), 36 for
  // n < 1, 66 when the pieces are longer than a record.
  void write(long record, std::initializer_list<std::span<const std::byte>> pieces);

  long record_bytes() const { return record_bytes_; }
  // The file's length in bytes, or -1 when the system cannot tell.
  std::int64_t size() const;
  void close();

 private:
  off_t record_offset(long record) const;

  int fd_ = -1;
  int unit_ = 0;
  long record_bytes_ = 0;
  std::string name_;  // for diagnostics
};

}  // namespace pemarch
