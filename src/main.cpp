// pemarch: the sound field of a harmonic point source in a range-dependent
// ocean waveguide, marched in range with the parabolic-equation method.
//
// The program reads its input from unit 1 (INPUT, or the file named by FORT1,
// or fort.1) and writes its results to units 2 and 3 or to the results
// archive.  Without arguments it runs as it always has; the options are in
// src/cli/command_line.h.  main reads the command line once, chooses the
// precision (src/cli/precision.h) and runs that engine from the start.
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/engine.h"
#include "cli/precision.h"
#include "version.h"

#ifndef PEMARCH_PROGRAM
#define PEMARCH_PROGRAM "pemarch"
#endif

int main(int argc, char** argv) {
  using namespace pemarch;
  CommandLine command =
      read_command_line(argc, argv, PEMARCH_PROGRAM, version_line(PEMARCH_PROGRAM));
  if (command.exit_status) {
    if (*command.exit_status != 0) write_usage_report(command);
    return *command.exit_status;
  }
#if defined(PEMARCH_ALWAYS_DOUBLE)
  // pemarch-double: pemarch --precision double, whatever PEMARCH_PRECISION says.
  if (command.precision_option && command.precision != Precision::double_march) {
    command.usage_error = std::string(PEMARCH_PROGRAM) + ": --precision " +
                          precision_word(command.precision) +
                          ": this program computes in double precision; use pemarch";
    std::fprintf(stderr, "%s\n", command.usage_error.c_str());
    command.exit_status = exit_usage;
    write_usage_report(command);
    return exit_usage;
  }
  command.refused_precision.reset();
  command.precision = Precision::double_march;
  command.engine = Precision::double_march;
  return pemarch_double_run_engine(command);
#else
  choose_engine(command);
#if defined(PEMARCH_WITH_DOUBLE_ENGINE)
  if (command.engine == Precision::double_march) return pemarch_double_run_engine(command);
#else
  // A build whose one engine is double precision (PEMARCH_REAL=double).
  if (sizeof(Real) == sizeof(double)) {
    if (command.precision == Precision::float_march) {
      command.usage_error = std::string(PEMARCH_PROGRAM) +
                            ": --precision float: this build computes in double precision only";
      std::fprintf(stderr, "%s\n", command.usage_error.c_str());
      command.exit_status = exit_usage;
      write_usage_report(command);
      return exit_usage;
    }
    command.engine = Precision::double_march;
    command.auto_bound = -1;
  }
#endif
  return run_engine(command);
#endif
}
