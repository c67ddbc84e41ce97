// pemarch-archive: prepares the results archive that run mode 3 fills,
// prints an archive or its fallback file as text or CSV, merges archives
// filled separately, and repairs a file that ends inside a record.
//
// Exit status: 0 done, 2 bad command line, 1 a file that cannot be made or
// read as asked; every refusal is one line on stderr.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "archive_file.h"
#include "new_file.h"
#include "version.h"

namespace archive_tool {

namespace {

// Turns the command line into one Options value, runs the single command it names and maps
// failures to an exit status with a line on stderr. parse settles the grammar and plain ranges
// without opening a file; run then dispatches, and for create also checks the axes against single
// precision before the archive is made. Refusals travel as ToolError from whatever depth they
// arise to main. Both dump commands print through one Output and share the label, pressure and CSV
// printers, and Output::finish has to come last because it reports a failed write.
constexpr char usage_text[] =
    "usage: pemarch-archive create FILE --elements N --range FIRST LAST COUNT\n"
    "                       --freq FIRST LAST COUNT --depth FIRST LAST COUNT\n"
    "                       --headings 1|360 [--literal-edges] [--force]\n"
    "       pemarch-archive dump FILE [--elements N] [--csv]\n"
    "       pemarch-archive dump-fallback FILE [--elements N] [--csv]\n"
    "       pemarch-archive merge OUT IN... [--elements N] [--force]\n"
    "       pemarch-archive repair FILE [--elements N]\n"
    "       pemarch-archive --help | --version\n"
    "Ranges in km, frequencies in Hz, source depths in m; N is 0..100.  create\n"
    "centres the cells on the values FIRST..LAST (the edges lie half a cell lower);\n"
    "--literal-edges takes FIRST and LAST as the starts of the first and last cells.\n"
    "Exit status: 0 done, 1 a file that cannot be made or read, 2 a bad command line.\n";

// Counts are stored as single-precision reals, exact up to 2^24.
constexpr long max_count = 16777216;

// Throws and so never returns, which lets callers go on as if the condition they tested holds.
[[noreturn]] void usage_error(const std::string& message) {
  throw ToolError{status_usage, message + " (pemarch-archive --help)"};
}

// The optionals keep "not given" apart from a real 0: --elements 0 is a valid request, while a
// missing --elements is refused by create and passed on as an empty optional by the other
// commands.
struct Options {
  std::string command;
  std::string file;                 // merge: OUT
  std::vector<std::string> inputs;  // merge: IN...
  std::optional<int> elements;
  std::optional<Axis> range, freq, depth;
  std::optional<long> headings;
  bool force = false;
  bool literal_edges = false;
  bool csv = false;
  bool help = false;
  bool version = false;
};

long parse_integer(const std::string& option, const char* text) {
  // strtol leaves errno alone on success, so an ERANGE left from earlier would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // strtol skips leading blanks and stops quietly at the first foreign character, so both are
  // tested here: " 5" and "12x" are refused, "-5" passes, and the caller checks the range.
  if (*text == '\0' || std::strchr(" \t\n", *text) != nullptr || *end != '\0' || errno == ERANGE)
    usage_error(option + ": '" + text + "' is not a whole number");
  return value;
}

float parse_real(const std::string& option, const char* text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // strtod also accepts "inf" and "nan", and gives infinity for 1e400; isfinite refuses all three.
  // The bound is the largest finite float, tested while the value is still a double, because
  // converting a double beyond the float range is undefined.
  if (*text == '\0' || std::strchr(" \t\n", *text) != nullptr || *end != '\0' ||
      !std::isfinite(value) || std::fabs(value) > 3.4028234663852886e38)
    usage_error(option + ": '" + text + "' is not a finite single-precision number");
  return static_cast<float>(value);
}

// Expects three readable entries at values: FIRST, LAST, COUNT. The two reals are compared after
// rounding to float, so 1 and 1.00000001 count as equal and are refused for a COUNT above 1. With
// COUNT 1 their order is not checked.
Axis parse_axis(const std::string& option, char** values) {
  Axis axis;
  axis.first = parse_real(option, values[0]);
  axis.last = parse_real(option, values[1]);
  axis.count = parse_integer(option, values[2]);
  if (axis.count < 1 || axis.count > max_count)
    usage_error(option + ": COUNT must be 1.." + std::to_string(max_count));
  // Cells are (LAST - FIRST) / (COUNT - 1) wide: they must have a width.
  if (axis.count > 1 && !(axis.last > axis.first))
    usage_error(option + ": LAST must exceed FIRST when COUNT is above 1");
  return axis;
}

// The axis whose cells have the values FIRST..LAST at their middles.  Each
// value must lie clear of its cell's edges in single precision, so that a
// value stored with a rounding still falls into its own cell.
Axis centred(const std::string& option, const Axis& values) {
  const Axis axis = centred_axis(values.first, values.last, values.count);
  // FIRST and LAST are finite by now, but edges derived from them can still overflow to infinity
  // near the float limit.
  if (!std::isfinite(axis.first) || !std::isfinite(axis.last))
    usage_error(option + ": the cell edges lie beyond single precision");
  // Distance between neighbouring middles, worked in double: 0 to 10 with COUNT 11 gives 1. A
  // single cell takes 0, which avoids dividing by COUNT - 1 = 0.
  const double step =
      values.count > 1 ? (static_cast<double>(values.last) - values.first) / (values.count - 1) : 0;
  for (long k = 0; k < values.count; ++k) {
    const float v = static_cast<float>(values.first + static_cast<double>(k) * step);
    // k counts from 0 and cells from 1, so the value with k = 0 must give cell 1 in both results.
    // Two different cells, or a wrong one, mean the value is not clear of an edge.
    if (layout::cells_around(v, axis.first, axis.last, axis.count) != std::array{k + 1, k + 1})
      usage_error(option + ": cells too narrow for single precision at " + real_text(v));
  }
  return axis;
}

// Walks the arguments once, the command first because it decides which options are accepted. A
// repeated option keeps its last value.
Options parse(int argc, char** argv) {
  Options options;
  if (argc < 2) usage_error("missing command: create, dump, dump-fallback, merge or repair");
  options.command = argv[1];
  if (options.command == "--help" || options.command == "-h") {
    options.help = true;
    return options;
  }
  if (options.command == "--version" || options.command == "-V") {
    options.version = true;
    return options;
  }
  // dump and dump-fallback get no flag of their own; where none of these three is set below, the
  // command is one of those two.
  const bool create = options.command == "create";
  const bool merge = options.command == "merge";
  const bool repair = options.command == "repair";
  if (!create && !merge && !repair && options.command != "dump" &&
      options.command != "dump-fallback")
    usage_error("unknown command '" + options.command + "'");
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Returns the first of the n arguments after the option and moves i onto the last of them, so
    // the loop's ++i lands on the next option. With i = 4 and n = 3 it returns argv + 5 and leaves
    // i at 7; argc must be at least 8. The values skip the option tests, so negative numbers work.
    auto values = [&](int n) {
      if (i + n >= argc) usage_error(arg + " needs " + std::to_string(n) + " value(s)");
      char** first = argv + i + 1;
      i += n;
      return first;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--elements") {
      const long n = parse_integer(arg, *values(1));
      // Checked while still a long, so a huge N cannot wrap into the range when narrowed to int.
      if (n < 0 || n > max_elements) usage_error("--elements: N must be 0..100");
      options.elements = static_cast<int>(n);
    } else if (create && (arg == "--range" || arg == "--freq" || arg == "--depth")) {
      const Axis axis = parse_axis(arg, values(3));
      (arg == "--range" ? options.range : arg == "--freq" ? options.freq : options.depth) = axis;
    } else if (create && arg == "--headings") {
      const long n = parse_integer(arg, *values(1));
      if (n != 1 && n != 360) usage_error("--headings: 1 or 360");
      options.headings = n;
    } else if ((create || merge) && arg == "--force") {
      options.force = true;
    } else if (create && arg == "--literal-edges") {
      options.literal_edges = true;
    } else if (!create && !merge && !repair && arg == "--csv") {
      options.csv = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Options of another command end here too, such as --csv given to merge. A lone "-" does
      // not: it is taken as a file name.
      usage_error("unknown option '" + arg + "' for " + options.command);
    } else if (options.file.empty()) {
      options.file = arg;
    } else if (merge) {
      options.inputs.push_back(arg);
    } else {
      usage_error("unexpected argument '" + arg + "'");
    }
  }
  // Help comes before the checks for missing arguments, so "create --help" works; an error earlier
  // on the line has already been thrown.
  if (options.help) return options;
  if (options.file.empty())
    usage_error(options.command + (merge ? ": missing OUT" : ": missing FILE"));
  if (merge && options.inputs.empty()) usage_error("merge: missing IN");
  // run dereferences these five optionals without testing them, so each must be present before
  // create leaves here.
  if (create) {
    if (!options.elements) usage_error("create: missing --elements");
    if (!options.range) usage_error("create: missing --range");
    if (!options.freq) usage_error("create: missing --freq");
    if (!options.depth) usage_error("create: missing --depth");
    if (!options.headings) usage_error("create: missing --headings");
  }
  return options;
}

// Standard output, written in large pieces.
class Output {
 public:
  // When an exception unwinds run, this hands the text gathered so far to stdout, and main flushes
  // it before the error message.
  ~Output() { flush(); }
  Output& operator<<(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() > (1u << 16)) flush();
    return *this;
  }
  // Callers cast other integer types to long: an int or size_t would be ambiguous between this
  // overload and the float one.
  Output& operator<<(long value) { return *this << std::to_string(value); }
  Output& operator<<(float value) { return *this << real_text(value); }
  // A short write is remembered rather than thrown, since the destructor calls this too. The
  // buffer is cleared either way, so lost text is not retried.
  void flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
      failed_ = true;
    buffer_.clear();
  }
  bool finish() {
    flush();
    // fwrite may only have filled stdio's own buffer, so a full disk can first show in fflush. It
    // stands first in the condition so that it runs even after an earlier failure.
    return std::fflush(stdout) == 0 && !failed_;
  }

 private:
  std::string buffer_;
  bool failed_ = false;
};

std::string cells_word(long n) { return n == 1 ? " cell" : " cells"; }

void print_pressures(Output& out, const Record& record) {
  for (std::size_t i = 0; i < record.pressures.size(); ++i)
    out << "  element " << static_cast<long>(i + 1) << ": " << record.pressures[i].real() << " "
        << record.pressures[i].imag() << "\n";
}

void print_labels(Output& out, const Record& record) {
  // Indices count from 0, so these are entries 2 to 5 of the record. Entry 1, the mark of a
  // written record, is not printed.
  out << "  heading " << record.header[1] << " degrees, frequency " << record.header[2]
      << " Hz, range " << record.header[3] << " m, source depth " << record.header[4] << " m\n";
}

// The labels and one row per element (or one row without element for a
// record of no elements).
void print_csv_rows(Output& out, const std::string& lead, const Record& record) {
  const std::string labels = lead + real_text(record.header[1]) + "," +
                             real_text(record.header[2]) + "," + real_text(record.header[3]) + "," +
                             real_text(record.header[4]) + ",";
  // labels already ends in a comma, so two more give three empty fields and the row keeps the
  // column count of the heading line.
  if (record.pressures.empty()) out << labels << ",,\n";
  for (std::size_t i = 0; i < record.pressures.size(); ++i)
    out << labels << static_cast<long>(i + 1) << "," << record.pressures[i].real() << ","
        << record.pressures[i].imag() << "\n";
}

void dump(const Options& options, Output& out) {
  Archive archive(options.file, options.elements);
  const Header& h = archive.header();
  if (options.csv) {
    out << "record,range_cell,frequency_cell,depth_cell,heading_cell,heading_deg,frequency_hz,"
           "range_m,source_depth_m,element,pressure_re,pressure_im\n";
    // The lead holds five fields, the record number and four cells, matching the first five column
    // names; print_csv_rows supplies the other seven.
    archive.for_each_written([&](const Record& record) {
      const auto cells = archive.cells_of(record.number);
      print_csv_rows(out,
                     std::to_string(record.number) + "," + std::to_string(cells[0]) + "," +
                         std::to_string(cells[1]) + "," + std::to_string(cells[2]) + "," +
                         std::to_string(cells[3]) + ",",
                     record);
    });
    return;
  }
  out << "archive " << options.file << "\n";
  out << "  " << static_cast<long>(archive.n_elem()) << " elements, records of "
      << record_bytes(archive.n_elem()) << " bytes, " << static_cast<long>(archive.data_records())
      << " data records\n";
  // Record 1 is the header, so data records are numbered from 2: with 7 of 10 data records
  // present, the file ends after record 8.
  if (archive.records_in_file() < archive.data_records())
    out << "  the file ends after record " << static_cast<long>(archive.records_in_file() + 1)
        << "; the records after it are empty\n";
  // Range edges are in km here, while the range label of a record is in metres.
  out << "  range axis      " << h[1] << " to " << h[2] << " km in " << archive.n_range()
      << cells_word(archive.n_range()) << "\n";
  out << "  frequency axis  " << h[4] << " to " << h[5] << " Hz in " << archive.n_freq()
      << cells_word(archive.n_freq()) << "\n";
  out << "  depth axis      " << h[7] << " to " << h[8] << " m in " << archive.n_depth()
      << cells_word(archive.n_depth()) << "\n";
  out << "  heading axis    " << h[10] << " to " << h[11] << " degrees in " << archive.n_heading()
      << cells_word(archive.n_heading()) << "\n";
  out << "  record 1 entries 1..20:";
  for (float entry : h) out << " " << entry;
  out << "\n";
  long written = 0;
  archive.for_each_written([&](const Record& record) {
    const auto cells = archive.cells_of(record.number);
    out << "record " << static_cast<long>(record.number) << "  cells: range " << cells[0]
        << ", frequency " << cells[1] << ", depth " << cells[2] << ", heading " << cells[3] << "\n";
    print_labels(out, record);
    print_pressures(out, record);
    ++written;
  });
  out << written << " of " << static_cast<long>(archive.data_records())
      << " data records written\n";
}

void dump_fallback(const Options& options, Output& out) {
  const FallbackFile fallback(options.file, options.elements);
  // Goes to stderr so that the listing or CSV on stdout stays whole; the exit status remains 0.
  if (const auto skipped = fallback.skipped())
    std::fprintf(stderr, "pemarch-archive: %s\n", skipped->c_str());
  if (options.csv) {
    // There are no cell columns here, so the lead passed below is the record number alone.
    out << "record,heading_deg,frequency_hz,range_m,source_depth_m,element,pressure_re,"
           "pressure_im\n";
    fallback.for_each([&](const Record& record) {
      print_csv_rows(out, std::to_string(record.number) + ",", record);
    });
    return;
  }
  out << "fallback " << options.file << "\n";
  out << "  " << static_cast<long>(fallback.n_elem()) << " elements, "
      << static_cast<long>(fallback.records()) << " records\n";
  fallback.for_each([&](const Record& record) {
    out << "record " << static_cast<long>(record.number) << "\n";
    print_labels(out, record);
    print_pressures(out, record);
  });
}

int run(int argc, char** argv) {
  const Options options = parse(argc, argv);
  Output out;
  if (options.help) {
    out << usage_text;
  } else if (options.version) {
    out << pemarch::version_line("pemarch-archive") << "\n";
  } else if (options.command == "create") {
    ArchiveLayout layout;
    layout.n_elem = *options.elements;
    layout.headings = *options.headings;
    // Needs only the counts, so it comes before centred, which loops over every cell. The variable
    // layout does not hide the namespace, because a name before :: is looked up only among
    // namespaces, types and templates.
    if (!layout::data_record_count(options.range->count, options.freq->count, options.depth->count,
                                   layout.headings, record_bytes(layout.n_elem)))
      usage_error("the axes need more records than a file can address");
    // Literal edges skip centred and with it the single-precision check of each cell.
    layout.range = options.literal_edges ? *options.range : centred("--range", *options.range);
    layout.freq = options.literal_edges ? *options.freq : centred("--freq", *options.freq);
    layout.depth = options.literal_edges ? *options.depth : centred("--depth", *options.depth);
    create_archive(options.file, layout, options.force);
  } else if (options.command == "merge") {
    // Listed before merge_archives creates a temporary of its own, which would otherwise show up
    // here. This only warns and removes nothing.
    for (const std::string& stale : stale_temporaries(options.file))
      std::fprintf(stderr,
                   "pemarch-archive: %s is left from a merge that was stopped, or belongs to one "
                   "running now: remove it when no merge runs\n",
                   stale.c_str());
    const MergeCounts counts =
        merge_archives(options.file, options.inputs, options.elements, options.force);
    // A record present with equal bytes in two inputs counts once in written, but unmarked is
    // counted per input, so the same record number can add 2 there.
    out << "merged " << static_cast<long>(counts.written) << " written records of "
        << static_cast<long>(options.inputs.size()) << " archives into " << options.file << "\n";
    if (counts.unmarked > 0)
      out << "left out " << static_cast<long>(counts.unmarked)
          << " records whose entry 1 is 0 but which hold other bytes: no run wrote them\n";
  } else if (options.command == "repair") {
    out << repair_file(options.file, options.elements);
  } else if (options.command == "dump") {
    dump(options, out);
  } else {
    dump_fallback(options, out);
  }
  // By now a created or merged archive is already in place; a failure here changes the exit
  // status, not that file.
  if (!out.finish()) throw ToolError{status_bad_file, "cannot write the output"};
  return 0;
}

}  // namespace

}  // namespace archive_tool

// A ToolError brings its own status; other standard exceptions, such as a failed allocation, end
// with status_bad_file.
int main(int argc, char** argv) {
  try {
    return archive_tool::run(argc, argv);
  } catch (const archive_tool::ToolError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "pemarch-archive: %s\n", error.message.c_str());
    return error.status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pemarch-archive: %s\n", error.what());
    return archive_tool::status_bad_file;
  }
}
