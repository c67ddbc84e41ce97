// The program on one engine: the traps, the output directory, and every way
// a run ends turned into output, the run report and exit status.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "check/check.h"
#include "cli/command_line.h"
#include "cli/engine.h"
#include "cli/progress.h"
#include "cli/report.h"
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

// Standard error is a terminal a person looks at (not a pipe or a file, not
// a CI job), and the progress line is not switched off.
bool person_watches(const CommandLine& command) {
  return command.progress != ProgressMode::off && stderr_is_a_terminal() && !in_a_ci_job();
}

std::string counted(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line on standard error after a run on a terminal: what was written
// where, with its records, what the console said, and the time.
void tell_what_was_written(const CommandLine& command, const Units& units) {
  if (!person_watches(command)) return;
  struct Written {
    const UnitFile& file;
    long records;
  } files[] = {{units.tl_file.file(), units.tl_file.records_written()},
               {units.field_file.file(), units.field_file.records_written()},
               {units.archive, units.archive_records},
               {units.fallback, units.fallback_records}};
  std::string what;
  auto add = [&](const UnitFile& file, long records) {
    if (records <= 0) return;
    what +=
        (what.empty() ? "" : ", ") + file.path + " (" + counted(records, "record", "records") + ")";
  };
  for (const Written& w : files) add(w.file, w.records);
  for (const Units::WrittenFile& w : units.depth_files) add(w.file, w.records);
  if (what.empty()) what = "nothing";
  std::string said;
  if (units.messages.refusals > 0)
    said += "; " + counted(units.messages.refusals, "refusal", "refusals");
  if (units.messages.warnings > 0)
    said += "; " + counted(units.messages.warnings, "warning", "warnings");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - command.started).count();
  std::fprintf(stderr, "%s: wrote %s in %.2g s%s\n", command.program.c_str(), what.c_str(), seconds,
               said.c_str());
}

}  // namespace

int run_engine(const CommandLine& command) {
  set_program_name(command.program);
  if (const int status = open_report(command); status != 0) return status;
  if (const int status = make_output_dir(command); status != 0) {
    write_report(command, Units(command.files), nullptr, {"usage", "", status});
    return status;
  }
  enable_floating_point_traps();
  // A write beyond the file-size limit then fails like any write the system
  // refuses, and ends the run with error 38, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  catch_stop_signals();
  try {
    auto state = std::make_unique<ModelState>();
    Units units(command.files);
    arm_report(command, units, *state);
    if (command.check) {
      try {
        const int status = check_input(*state, units, command);
        write_report(command, units, state.get(),
                     {status == exit_refused ? "refused" : "done", "", status});
        return status;
      } catch (const SignalStop& stop) {
        units.close_all();
        write_report(command, units, state.get(), {"signal", stop.message, 128 + stop.signal});
        end_by_signal(stop);
      }
    }
    Progress progress = start_progress(command.progress);
    try {
      run_model(*state, units, progress, command);
      finish_progress(progress);
    } catch (const RunStop& stop) {
      finish_progress(progress);
      say_stop(units, stop);
    } catch (const IoFailure& failure) {
      finish_progress(progress);
      std::fprintf(stderr, "%s\n", failure.diagnostic.c_str());
      units.close_all();
      write_report(command, units, state.get(), {"io_error", failure.diagnostic, failure.number});
      return failure.number;
    } catch (const SignalStop& stop) {
      finish_progress(progress);
      units.close_all();
      write_report(command, units, state.get(), {"signal", stop.message, 128 + stop.signal});
      end_by_signal(stop);
    }
    units.close_all();
    const int status = run_exit_status(command, units.messages);
    write_report(command, units, state.get(),
                 {units.messages.refusals > 0 ? "refused" : "done", "", status});
    tell_what_was_written(command, units);
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: severe: %s\n", command.program.c_str(), error.what());
    return 70;
  }
}

void write_usage_report(const CommandLine& command) {
  set_program_name(command.program);
  if (open_report(command) != 0) return;
  write_report(command, Units(command.files), nullptr,
               {"usage", command.usage_error, command.exit_status.value_or(exit_usage)});
}

}  // namespace pemarch

#ifdef PEMARCH_SECOND_ENGINE
int pemarch_double_run_engine(const pemarch_common::CommandLine& command) {
  return pemarch::run_engine(command);
}
#endif
