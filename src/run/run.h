// The run: setup from the input file, the range march, the array phase, and
// the checks the run makes of itself (the refusals before anything is written,
// whether the march stays sound).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/progress.h"
#include "io/units.h"
#include "march/march.h"
#include "output/output.h"
#include "rational/rational.h"
#include "state/model_state.h"

namespace pemarch {

// Record 2 is read as a text of this many columns; what stands beyond is
// never seen.
inline constexpr int source_line_columns = 60;

// Records 1 to 5, the head of the input, as setup reads them: the values that
// setup keeps in the grid go there, the others here.  Refuses (one console
// record, the stop) a source line of fewer than three values and a run mode
// other than 1, 2 or 3.
struct RunHead {
  Real freq = 0;        // Hz
  Real rcv_depth = 0;   // m
  int range_decim = 0;  // a field record every range_decim outputs
  Real depth_max = 0;   // grid depth, m
  int depth_decim = 0;  // every depth_decim-th grid point in a field record
  Real depth_plot = 0;  // deepest plotted depth, m
  Real stab_range = 0;  // range from which the stability constraints are dropped, m
};
void read_run_head(InputUnit& input, Grid& grid, RunHead& head);

// The reference wavenumber 2 pi freq / c_ref of the grid, rad/m.
Real reference_wavenumber(Real freq, Real c_ref);

// Reads records 1 to 8 of the input, derives the grid and constants, checks
// the limits, reads the first environment block, builds the starting field and
// (run mode 1) writes the output at the first range; ends with the coefficients
// and operators of the march step.
void setup_model(ModelState& state, Units& units);

// ---- Several source depths in one run (--source-depths) ----
//
// The operators depend on the frequency, the grid, the medium and the step,
// not on the source depth: a run of several depths builds every operator once
// and marches every depth's field through it, each depth doing exactly the
// operations of its own run (the run of the input with that source depth),
// so that each depth's results are the bytes its own run writes.

// One source depth of such a run: its value, what it writes, and the state
// that is its own.
struct SourceDepth {
  std::string text;              // as given: names its output directory
  Real depth = 0;                // m, read from the text as the input's value is read
  std::unique_ptr<Units> units;  // its units 2 and 3 (run modes 1 and 2)
  Receiver receiver;             // its output counters and work space
  GrowthWatch growth;
};

// The depths a run marches, the refused ones dropped, and their fields.
struct DepthSweep {
  std::vector<SourceDepth> depths;
  DepthFields fields;  // field f: depths[f]
  // The refused depths, as given, each with the text of its console message.
  std::vector<std::pair<std::string, std::string>> refused;
};

// setup_model for the source depths of the command line: the input read once,
// every check that does not depend on the source depth made once, then each
// depth's source-depth check: a depth its own run would refuse is refused
// alone, with its message, and left out (the run stops when none is left);
// then the start of every depth's field at once and, in run mode 1, each
// depth's output at the first range in its own files (for --check: nothing
// written, no directory made).
void setup_depths(ModelState& state, Units& units, const CommandLine& command, DepthSweep& sweep);

// The whole run: setup, the main march to range_max, and in run modes 2 and 3
// the array phase; `progress` follows the march and the headings.  Takes its
// settings from the command line: refuses a variable refused there when it
// comes to the setting, says once when auto chose double, warns when the
// rational step amplifies and when the field grows.
void run_model(ModelState& state, Units& units, Progress& progress, const CommandLine& command);

// The march's scheme that the command line asks for: rotation and seafloor rule.
MarchScheme march_scheme(const CommandLine& command);

// The refusal of a PEMARCH_* variable: one console record, the stop.
[[noreturn]] void refuse_variable(const RefusedVariable& variable);

// ---- whether the march stays sound (run/soundness.cpp) ----

// The largest modulus of the march step's rational function over the grid's
// spectrum: of the coefficients setup made (state.pade), and of those without
// constraints that the range updates make when the run drops its constraints
// (nothing when it keeps them, or when they cannot be found: the run says so
// when it gets there).  Computed with the traps held, changing nothing.
struct StepAmplification {
  Amplification constrained{};
  std::optional<Amplification> unconstrained;
};
StepAmplification step_amplification(const ModelState& state);
inline bool amplifies(const Amplification& a) {
  return !(a.max_modulus <= 1 + amplification_tolerance);
}
// "|R| = 1.30 at X = -1.13", "|R| unbounded at X = -1.133+0.005i"
std::string amplification_text(const Amplification& a);

// Two console records for each coefficient set that amplifies.
void warn_amplification(const ModelState& state, const StepAmplification& step, Units& units);

// One console note, not a warning, when auto chose the double engine (the
// bound E it found, else negative).
void announce_precision(double auto_bound, double limit, Units& units);

// The growth guard on the marched field, after the start and then every
// growth_check_interval-th main-march step and after the last: two console
// records the first time the field size rises by more than growth_limit_db.
inline constexpr int growth_check_interval = 10;
void guard_growth(GrowthWatch& watch, const ModelState& state, Units& units);
void guard_growth(GrowthWatch& watch, const Grid& grid, const Field& field, Units& units);

// The range sum of the main march, range_now + dr from dr in the state's
// precision, up to the first step that reaches range_max (at least one step):
// `end` is the march's range_end, exactly.  `reaches` is false when the sum
// stops growing before range_max; `end` is empty then, and when the sum would
// overflow (the march ends with that fault).
struct RangeSum {
  bool reaches = true;
  std::optional<Real> end;
};
RangeSum march_range_sum(Real dr, Real range_max);

// Refusals that setup makes before anything is written, each one console
// record and the normal stop: an array element at zero range from the source
// for some heading (its pressure has no value), and two units of the run mode
// (1, 2, 3, the archive files) that name one file, which would overwrite the
// input or each other.
void refuse_element_at_source(const ArrayPhase& array, Real range_end);
void refuse_shared_files(Units& units, int run_mode);
// The same for a run of several source depths: unit 1, the archive files and
// every depth's units 2 and 3.
void refuse_shared_files(Units& units, int run_mode, const std::vector<SourceDepth>& depths);

}  // namespace pemarch
