// The usage text, with the variables and exit statuses from their tables.
#include "cli/usage.h"

#include <cstdio>
#include <string>

namespace pemarch {

namespace {

// Prints the program's help on standard output: one fixed text, then two tables set in columns.
// The rows are constant arrays, and print_usage hands to print_table the same arrays that the two
// accessors give out, so the help and a caller of the accessors see the same entries in the same
// order. print_table writes as it goes and keeps nothing between calls, so the sections appear in
// the order of the calls in print_usage. The rows are words only: no code here reads a variable or
// sets a status.
constexpr ReferenceRow variables[] = {
    {"FORT1, FORT2, FORT3",
     "the files of units 1 to 3 (else fort.1, fort.2, fort.3); an INPUT and a FORT1 that name "
     "different files are refused"},
    {"PEMARCH_PRECISION",
     "float, double or auto (unset or empty: auto): as --precision, which wins"},
    {"PEMARCH_THREADS",
     "threads of the array phase, as --threads, which must agree (default: the CPUs the process "
     "may use)"},
    {"PEMARCH_PORTABLE",
     "1: the march without fused multiply-adds, the same bits on every x86-64 machine (0, unset or "
     "empty: off)"},
    {"PEMARCH_ROTATION",
     "the rational step's rotation in degrees, as --rotation, which must agree (unset or empty: "
     "0)"},
    {"PEMARCH_REPORT", "FILE: the run report, as --report, which wins"},
    {"CI", "set: no progress line (unless --progress) and no closing line on standard error"},
};

// The keys are display text, so one row can stand for several statuses. In the last row the
// shell's numbers are 128 plus the signal number: 128 + 15 = 143 for SIGTERM, 128 + 2 = 130 for
// SIGINT.
constexpr ReferenceRow statuses[] = {
    {"0", "the run ended normally (warnings and notes included); --check: clean"},
    {"1", "--check: warnings only"},
    {"2", "a command line, a PEMARCH_* variable or a report file that cannot be used"},
    {"3",
     "a refusal: the run stopped or skipped work (console message); --check: the run would be "
     "refused"},
    {"4", "--strict: the run printed a warning"},
    {"24, 29, 36, 38, 39, 59, 64, 66, 67", "a fatal I/O error (standard error: severe (N): ...)"},
    {"65, 72, 73", "a floating-point fault (invalid, overflow, divide by zero)"},
    {"SIGTERM, SIGINT",
     "stopped between records: the files end after their last whole record, and the program ends "
     "by the signal (143 or 130 in a shell)"},
};

// The text around the tables; %1$s is the program's name.
constexpr const char* usage_head =
    R"(usage: %1$s [OPTIONS] [INPUT]
       %1$s --check [INPUT]

Computes the sound field of a harmonic point source in a range-dependent ocean
waveguide with the parabolic-equation method.

Files (units):
  1  input            INPUT, else $FORT1, else fort.1 (must exist)
  2  run mode 1       range and transmission loss: $FORT2, else fort.2
  3  run modes 1, 2   field records or array pressures: $FORT3, else fort.3
     run mode 3       the results archive ARYRESPd.res, or ARYRESPs.res when absent
Units 2 and 3 and the archive files are in the output directory (-C), else in
the working directory; an output file that exists is overwritten.

Options:
  --check          read and check the input with the program's own setup, write
                   no file, print a summary, then its warnings and errors
  -C, --output-dir DIR
                   write the output files in DIR (made when missing); relative
                   FORT2 and FORT3 names are taken in DIR, INPUT and FORT1 in
                   the working directory
  --precision float|double|auto
                   precision of the march (as PEMARCH_PRECISION, which the
                   option overrides); auto, the default, takes double where
                   float loses accuracy: E = steps x 2^-24 / (k_ref dz)^2
                   above 0.025%2$s
  --threads N      threads of the array phase (as PEMARCH_THREADS=N)
  --rotation DEG   rotate the march's rational step by DEG degrees (0 to 90;
                   as PEMARCH_ROTATION): evanescent waves are damped without
                   stability constraints, which are then not used; 0, the
                   default, is the step of the input's constraints; 30 to 45
                   is the useful range, above 45 steep waves grow slightly
  --seafloor midpoint|exact
                   midpoint (the default): the seafloor halfway between the
                   last water point and the next; exact: at its true depth
                   inside its cell, with a density step of second order in
                   the depth step
  --source-depths Z1,Z2,...
                   one run for these source depths (m) in place of the
                   input's: every depth's results as its own run would write
                   them; run mode 3 stores them in the one archive, run modes
                   1 and 2 write units 2 and 3 of depth Z in the subdirectory
                   zZ of the output directory (z25.5/fort.3)
  --strict         exit status 4 instead of 0 when the run printed a warning
  --report FILE    write the run report, a JSON document of the run's messages,
                   files and end, to FILE (as PEMARCH_REPORT=FILE)
  --progress       show a progress line on standard error (default when
                   standard error is a terminal and CI is not set)
  --no-progress    never show it, nor the line that says what was written
  -h, --help       print this text
  -V, --version    print the version

An input or a thread count given both as an argument and as a variable must
agree.

--check prints summary lines, then one line per finding:
  warning: record N (what): ...   the run would go on, but likely not as meant
  error: ...                      the run would be refused, or the input cannot
                                  be read (record N, item K and the text)
Record N is the line of the input file.  Every message, its identifier and its
exit status: docs/messages.md (installed with the documentation).
)";

// A table of two columns within 79 characters: the meaning wrapped at
// blanks beside its key, a long key on a line of its own.
void print_table(const char* title, std::span<const ReferenceRow> rows) {
  // The 3 is the two blanks before the key and the one after it, so the meaning gets 79 - 3 - 18 =
  // 58 characters. The 18 is written again in the format strings' %-18s below; change both
  // together. Widths count bytes, which matches columns for ASCII text.
  constexpr std::size_t key_width = 18, line_width = 79 - 3 - key_width;
  std::printf("\n%s:\n", title);
  for (const ReferenceRow& row : rows) {
    std::string key(row.what);
    // "FORT1, FORT2, FORT3" has 19 characters and gets its own line; "PEMARCH_PRECISION" has 17
    // and shares the line with its meaning.
    if (key.size() > key_width) {
      std::printf("  %s\n", key.c_str());
      // An empty key still pads to 18 blanks, so the meaning starts in its usual column on the
      // next line.
      key.clear();
    }
    std::string_view rest = row.meaning;
    // A row with an empty meaning never enters this loop, so a short key would not be printed at
    // all.
    while (!rest.empty()) {
      std::size_t cut = rest.size();
      if (cut > line_width) {
        // The search includes index 58, so a word that ends exactly at the width still fits. For
        // the FORT1 row the last blank at or before 58 is at 56, after "fort.3);", and "an" moves
        // to the next line.
        cut = rest.rfind(' ', line_width);
        // A single word longer than the line is split at the width, so each pass still consumes
        // text.
        if (cut == std::string_view::npos) cut = line_width;
      }
      // The view is not null-terminated at the cut, so the precision bounds the output; printf
      // takes that precision as an int.
      std::printf("  %-18s %.*s\n", key.c_str(), static_cast<int>(cut), rest.data());
      key.clear();
      // The blank at the cut stays in front of the rest; the loop below strips it so that the next
      // line starts flush.
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
}

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run, and its length
// follows the table.
std::span<const ReferenceRow> environment_variables() { return variables; }
std::span<const ReferenceRow> exit_statuses() { return statuses; }

void print_usage(const std::string& program, bool double_only) {
  // The program name is tested first and must match exactly, so it wins over double_only. The text
  // starts with a semicolon because it continues the sentence on auto precision.
  const char* fixed = program == "pemarch-double" ? "; this program computes in double precision"
                      : double_only               ? "; this build computes in double precision only"
                                                  : "";
  // The head is itself the format: its numbered arguments let the name appear twice, and a literal
  // percent sign added to it must be doubled.
  std::printf(usage_head, program.c_str(), fixed);
  print_table("Environment", variables);
  print_table("Exit status", statuses);
}

}  // namespace pemarch
