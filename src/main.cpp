// pemarch: the sound field of a harmonic point source in a range-dependent
// ocean waveguide, marched in range with the parabolic-equation method.
//
// The program reads its input from unit 1 (INPUT, or the file named by FORT1,
// or fort.1) and writes its results to units 2 and 3 or to the results
// archive.  Without arguments it runs as it always has; the options are in
// src/run/command_line.h.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "io/free_format.h"
#include "io/run_end.h"
#include "io/units.h"
#include "run/command_line.h"
#include "run/progress.h"
#include "run/run.h"
#include "state/model_state.h"
#include "version.h"

#ifndef PEMARCH_PROGRAM
#define PEMARCH_PROGRAM "pemarch"
#endif

int main(int argc, char** argv) {
  using namespace pemarch;
  const CommandLine command =
      read_command_line(argc, argv, PEMARCH_PROGRAM, version_line(PEMARCH_PROGRAM));
  if (command.exit_status) return *command.exit_status;
  enable_floating_point_traps();
  // A write beyond the file-size limit then fails like any write the system
  // refuses, and ends the run with error 38, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (const int status = apply_command_line(command); status != 0) return status;
  catch_stop_signals();
  try {
    auto state = std::make_unique<ModelState>();
    Units units;
    if (command.check) return check_input(*state, units, command.output_dir);
    Progress progress = start_progress(command.progress);
    try {
      run_model(*state, units, progress);
      finish_progress(progress);
    } catch (const RunStop& stop) {
      finish_progress(progress);
      for (const auto& record : stop.console_records) write_record(units.console, record);
    } catch (const IoFailure& failure) {
      finish_progress(progress);
      std::fprintf(stderr, "%s\n", failure.diagnostic.c_str());
      units.close_all();
      return failure.number;
    } catch (const SignalStop& stop) {
      finish_progress(progress);
      units.close_all();
      end_by_signal(stop);
    }
    units.close_all();
    // --strict: a run that printed a warning-level message was not clean.
    return command.strict && units.warnings() > 0 ? exit_refused : 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pemarch: severe: %s\n", error.what());
    return 70;
  }
}
