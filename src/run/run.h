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
#include "io/read_log.h"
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

// What setup reads of the input besides the model state.
struct SetupInput {
  RunHead head;
  int bath_count = 0;
};
// Records 1 to 8: the head, the line array and its headings, the bathymetry.
// The bathymetry's terminating record becomes a last point far beyond the end
// of the march, at the last real depth.  Refuses an empty bathymetry and the
// array sizes beyond the limits (input_head.cpp).
void read_input_head(InputUnit& input, ModelState& state, SetupInput& read);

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
  bool told_cell_edge = false;  // its archive records: a value on a cell edge told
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

// ---- whether the march stays sound (run/soundness.cpp, array_soundness.cpp) ----

// What a set of rational coefficients may do to the field over the steps it
// is used for: the largest |R| of the step on the grid's spectrum (rational.h)
// and G = steps x 20 log10 max|R|, the growth in dB that the part of the field
// at that point of the spectrum may take.  A pole on the spectrum grows
// without bound.
struct StepGrowth {
  Amplification worst{1, 0};
  double steps = 0;
  double growth_db = 0;
  bool pole = false;
  std::string used_for;      // "1599 steps of 5 m", "the 5 element steps of heading 45"
  std::string coefficients;  // "np 4, 2 constraints"
};
// G beyond this is told: less is no growth a result would show.
inline constexpr double step_growth_limit_db = 1.0;
inline bool step_warns(const StepGrowth& g) {
  return g.pole || !(g.growth_db <= step_growth_limit_db);
}
// "|R| - 1 = 4.512e-03 at X = -0.3921+0.0103i, a wave at 38.4 degrees; np 4,
// 1 constraint": the excess of |R| to 4 digits, where, and what travels there.
std::string growth_detail(const StepGrowth& g);
// "-1.141+0.0809i"
std::string complex_text(cdouble x);

// The growth of one coefficient set used for `steps` steps.
StepGrowth coefficient_growth(int np, const PadeTerms& pade, const SpectrumBox& box, double steps);

// The coefficient sets of a run: those of the main march (with its
// constraints, then without them when the run drops them) and, in run modes
// 2 and 3, those of the array phase's element steps of positive length
// (add_array_growth).  Computed with the traps held, changing nothing; a set
// whose coefficients cannot be found is left out (the run says so when it
// gets there).
struct StepAmplification {
  std::vector<StepGrowth> sets;
};
StepAmplification step_amplification(const ModelState& state);

// The element steps of positive length of every heading, as the array phase
// makes them from range_end over the medium and seafloor of the state: the
// heading whose steps may grow the field most, as one more set.
void add_array_growth(const ModelState& state, int bottom_index, Real range_end,
                      StepAmplification& step);

// The march back toward the source: an element step of negative length grows
// what the forward march damped (waves that the bottom attenuates, evanescent
// ones) by up to a factor per step that no rational step can avoid, since the
// propagator backwards grows them too.  Those parts of the field start at the
// rounding level of the precision, `margin_db` below the field; once their
// growth over the steps back passes it they swamp the field.  Measured by
// power iteration of the element step on the grid (the growth of its fastest
// growing part), for the heading that grows most.
struct BackwardMarch {
  int heading_index = 0;     // f, of heading_deg(f)
  double heading = 0;        // degrees
  double distance_back = 0;  // m, summed over its steps back
  double worst_step_db = 0;  // the largest growth of one step back
  double growth_db = 0;      // over all its steps back
  double margin_db = 0;      // where the precision's rounding stands below the field
  std::string precision;     // "single", "double"
  double noise_from_m = 0;   // m back from element 1 where the growth passes the margin
};
// Warn beyond the margin by this much: below it the parts grown from the
// rounding level stay under the field in every case measured (docs/messages.md).
inline constexpr double backward_allowance_db = 10;
inline bool marched_back_warns(const BackwardMarch& b) {
  return b.growth_db > b.margin_db + backward_allowance_db;
}
// Grown this far above the field, the parts reach the largest single-precision
// value the results hold: a pressure of a field at a transmission loss of
// about 60 dB then overflows.  Between the march-back decks that overflow in
// single precision (1112 to 1760 dB) and those that do not (436, 512 dB); the
// double engine's results are single precision too (docs/messages.md).
inline constexpr double results_range_db = 770.6 + 60;  // 20 log10(FLT_MAX) + 60 dB
inline bool marched_back_overflows(const BackwardMarch& b) {
  return b.growth_db > b.margin_db + results_range_db;
}
// Nothing when no heading marches back.
std::optional<BackwardMarch> backward_march(const ModelState& state, int bottom_index,
                                            Real range_end);

// One console note, not a warning, when auto chose the double engine (the
// bound E it found, else negative).
void announce_precision(double auto_bound, double limit, Units& units);

// The growth guard on the marched field, after the start and then every
// growth_check_interval-th main-march step and after the last: two console
// records the first time the field size rises by more than growth_limit_db.
// A source on the surface point starts the field from its boundary value,
// which then keeps feeding it: the guard does not judge such a field.  When
// the field grows over a negative bottom attenuation, the warning names it.
inline constexpr int growth_check_interval = 10;
// `src_depth` is the source depth of the field the watch follows.
void start_growth_watch(const Grid& grid, Real src_depth, GrowthWatch& watch);
void guard_growth(GrowthWatch& watch, const ModelState& state, Units& units);
void guard_growth(GrowthWatch& watch, const Grid& grid, const Medium& medium, const Field& field,
                  Units& units);

// The source depth `text` (read as `depth`) as the messages that concern it
// name it in a run of several depths (io/messages.h, SourceDepthContext):
// two or more on the command line, refused ones included.  None in a run of
// one, which prints what the input's own run prints.
MessageDepth messages_depth(const CommandLine& command, const std::string& text, Real depth);

// The files that the depths of a run of several wrote, kept in `units` for
// the run report and the closing line.
void keep_depth_files(const DepthSweep& sweep, Units& units);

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
