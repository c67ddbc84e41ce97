// Numbered file channels: units 1 (input), 2 and 3 (results) and the console.
//
// Units 1, 2 and 3 are connected on first use: the file is named by the
// environment variable FORT<n> when it is set, otherwise fort.<n> in the
// working directory.  A first read connects to an existing file only (error 29
// when it is missing); a first write creates or truncates the file.  A unit
// that is never used is never connected and creates no file.  Output records
// go to the operating system with one system call each (or several whole
// records in one), so everything written is on disk whenever the process
// ends; a record the system refuses part of (a full device, the file-size
// limit) is cut off again, so a file always ends after its last whole record.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/message_ids.h"
#include "io/run_files.h"

namespace pemarch {

struct ReadLog;

// A sequential text input unit (unit 1).
class InputUnit {
 public:
  explicit InputUnit(int number);          // the file of the unit's name rule
  InputUnit(int number, UnitFile file);    // reads the named file
  ~InputUnit();
  InputUnit(const InputUnit&) = delete;
  InputUnit& operator=(const InputUnit&) = delete;

  // Reads the next record: the line without its line feed, and without a
  // carriage return just before it.  The view stays valid until the next call.
  // Returns false at end of file.  Connects the unit on first use.  Fatal
  // errors: 29 when the file is missing, 39 when the system refuses the read
  // or a record runs on for more than 64 MiB without a line feed.
  bool next_record(std::string_view& record);

  int number() const { return number_; }
  // The file's name as given, for messages, and where it is opened.
  const UnitFile& file() const { return file_; }
  const std::string& file_name() const { return file_.name; }
  // Records returned since the unit was connected: the line number of the last one.
  long line_number() const { return line_number_; }
  void close();

  // The input check's account of every read statement (free_format.h); none
  // in a run.
  ReadLog* log = nullptr;

 private:
  void connect();
  bool fill_buffer();

  int number_;
  long line_number_ = 0;
  int fd_ = -1;
  bool connected_ = false;
  bool at_end_ = false;
  bool reads_may_wait_ = false;  // a pipe, a FIFO, a terminal: a stop signal may end a read
  UnitFile file_;
  std::string buffer_;        // bytes read from the file and not yet returned
  std::size_t position_ = 0;  // next unread byte of buffer_
};

// A sequential output unit: a file unit (2, 3) or the console.
class OutputUnit {
 public:
  explicit OutputUnit(int number);   // file unit of the name rule, connected on first write
  OutputUnit(int number, UnitFile file);
  static OutputUnit console();      // the standard output stream, never closed
  ~OutputUnit();
  OutputUnit(OutputUnit&& other) noexcept;
  OutputUnit(const OutputUnit&) = delete;
  OutputUnit& operator=(const OutputUnit&) = delete;
  OutputUnit& operator=(OutputUnit&&) = delete;

  // Writes the pieces as one record, in one system call.  Fatal error 38 when
  // the file cannot be created or the system refuses the write.
  void write_record(const iovec* pieces, int count);
  void write_record(std::string_view bytes);
  // Writes several records in one system call: the pieces' concatenation,
  // record r ending at byte record_ends[r].  A write that fails is cut back
  // to the end of the last whole record it wrote, then the fatal error.
  void write_records(const iovec* pieces, int count, std::span<const std::size_t> record_ends);

  // From now on records go nowhere and no file is made (the input check runs
  // setup, which writes the first output of run mode 1, without writing).
  void discard_records() { discard_ = true; }

  int number() const { return number_; }
  const UnitFile& file() const { return file_; }
  const std::string& file_name() const { return file_.name; }
  bool connected() const { return fd_ >= 0; }
  // Records written (or discarded) so far, and where it is counted (for the
  // run report a floating-point fault writes).
  long records_written() const { return records_written_; }
  const long* records_counter() const { return &records_written_; }
  void close();

 private:
  OutputUnit(int number, int fd, UnitFile file);
  void connect();
  [[noreturn]] void fail_write(std::size_t partial);

  int number_;
  int fd_ = -1;
  bool is_console_ = false;
  bool discard_ = false;
  bool writes_may_wait_ = false;  // a FIFO, a pipe: a stop signal may end a write
  long records_written_ = 0;
  std::uint64_t size_ = 0;  // bytes of whole records in the file
  UnitFile file_;
};

// Opens the file of unit `number` (mode 0666 when it is created).  Opening a
// FIFO waits for its other end, and so may a device: a stop signal then ends
// the run (io/run_end.h, WaitingOnUnit).  -1 with errno set when it fails.
int open_unit(const UnitFile& file, int number, int flags);

// Whether a write to `fd` may wait as long as its reader takes (a FIFO, a
// pipe, a socket): a stop signal may end such a write.
bool writes_may_wait(int fd);

// The units of one run, and where unit 10 finds the archive files.
struct Units {
  Units() : Units(default_run_files()) {}
  explicit Units(const RunFiles& files)
      : input(1, files.input),
        tl_file(2, files.tl),
        field_file(3, files.field),
        archive(files.archive),
        fallback(files.fallback) {}

  InputUnit input;
  OutputUnit tl_file;     // unit 2: range and transmission loss
  OutputUnit field_file;  // unit 3: field records, or array pressures as text
  OutputUnit console = OutputUnit::console();
  UnitFile archive;   // the results archive, opened by unit 10 for each heading
  UnitFile fallback;  // its fallback file

  // Closes units 1, 2 and 3, in that order.
  void close_all();

  // The console messages the run printed, by kind (io/messages.h).
  MessageCounts messages;
  // Records the run wrote into the results archive and appended to its
  // fallback file, and the files of units 2 and 3 that the depths of a run of
  // several source depths wrote, for the run report.
  long archive_records = 0, fallback_records = 0;
  struct WrittenFile {
    int unit;
    UnitFile file;
    long records;
  };
  std::vector<WrittenFile> depth_files;
};

}  // namespace pemarch
