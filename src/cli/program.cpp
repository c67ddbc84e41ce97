// The program on one engine: the traps, the command line put into effect, and
// every way a run ends turned into output and exit status.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "io/free_format.h"
#include "io/run_end.h"
#include "io/units.h"
#include "cli/command_line.h"
#include "cli/engine.h"
#include "cli/progress.h"
#include "run/run.h"
#include "state/model_state.h"

namespace pemarch {

int run_engine(int argc, char** argv, const char* program, const char* version_line, int asked,
               double auto_bound) {
  const CommandLine command = read_command_line(argc, argv, program, version_line);
  if (command.exit_status) return *command.exit_status;
  const PrecisionUse precision{static_cast<Precision>(asked), auto_bound};
  enable_floating_point_traps();
  // A write beyond the file-size limit then fails like any write the system
  // refuses, and ends the run with error 38, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (const int status = apply_command_line(command); status != 0) return status;
  catch_stop_signals();
  try {
    auto state = std::make_unique<ModelState>();
    Units units;
    if (command.check) return check_input(*state, units, command.output_dir, precision);
    Progress progress = start_progress(command.progress);
    try {
      run_model(*state, units, progress, precision);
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

}  // namespace pemarch

#ifdef PEMARCH_SECOND_ENGINE
extern "C" int pemarch_double_main(int argc, char** argv, const char* program,
                                   const char* version_line, int asked, double auto_bound) {
  return pemarch::run_engine(argc, argv, program, version_line, asked, auto_bound);
}
#endif
