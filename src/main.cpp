// pemarch: the sound field of a harmonic point source in a range-dependent
// ocean waveguide, marched in range with the parabolic-equation method.
//
// The program reads its input from unit 1 (fort.1, or the file named by
// FORT1) and writes its results to units 2 and 3 or to the results archive.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "io/free_format.h"
#include "io/run_end.h"
#include "io/units.h"
#include "run/run.h"
#include "state/model_state.h"

int main() {
  using namespace pemarch;
  enable_floating_point_traps();
  // A write beyond the file-size limit then fails like any write the system
  // refuses, and ends the run with error 38, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  catch_stop_signals();
  try {
    auto state = std::make_unique<ModelState>();
    Units units;
    try {
      run_model(*state, units);
    } catch (const RunStop& stop) {
      for (const auto& record : stop.console_records) write_record(units.console, record);
    } catch (const IoFailure& failure) {
      std::fprintf(stderr, "%s\n", failure.diagnostic.c_str());
      units.close_all();
      return failure.number;
    } catch (const SignalStop& stop) {
      units.close_all();
      end_by_signal(stop);
    }
    units.close_all();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pemarch: severe: %s\n", error.what());
    return 70;
  }
}
