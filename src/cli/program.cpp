// The program on one engine: the traps, the output directory, and every way
// a run ends turned into output and exit status.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "check/check.h"
#include "cli/command_line.h"
#include "cli/engine.h"
#include "cli/progress.h"
#include "io/free_format.h"
#include "io/messages.h"
#include "io/run_end.h"
#include "io/units.h"
#include "run/run.h"
#include "state/model_state.h"

namespace pemarch {

namespace {

// The exit status of a run that went to its end or stopped after a refusal:
// the first refusal's, else 4 for a warning under --strict, else 0.  Notes
// never count.
int run_exit_status(const CommandLine& command, const MessageCounts& messages) {
  if (messages.refusals > 0) return messages.refusal_status;
  if (command.strict && messages.warnings > 0) return exit_strict_warning;
  return 0;
}

}  // namespace

int run_engine(const CommandLine& command) {
  set_program_name(command.program);
  if (const int status = make_output_dir(command); status != 0) return status;
  enable_floating_point_traps();
  // A write beyond the file-size limit then fails like any write the system
  // refuses, and ends the run with error 38, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  catch_stop_signals();
  try {
    auto state = std::make_unique<ModelState>();
    Units units(command.files);
    if (command.check) {
      try {
        return check_input(*state, units, command);
      } catch (const SignalStop& stop) {
        units.close_all();
        end_by_signal(stop);
      }
    }
    Progress progress = start_progress(command.progress);
    try {
      run_model(*state, units, progress, command);
      finish_progress(progress);
    } catch (const RunStop& stop) {
      finish_progress(progress);
      for (const auto& record : stop.console_records) write_record(units.console, record);
      count_message(units.messages, stop.id);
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
    return run_exit_status(command, units.messages);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: severe: %s\n", command.program.c_str(), error.what());
    return 70;
  }
}

}  // namespace pemarch

#ifdef PEMARCH_SECOND_ENGINE
int pemarch_double_run_engine(const pemarch_common::CommandLine& command) {
  return pemarch::run_engine(command);
}
#endif
