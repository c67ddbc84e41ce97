// Run control: setup from the input file, the range march and the array phase.
#pragma once

#include <optional>
#include <string>

#include "io/units.h"
#include "run/progress.h"
#include "state/model_state.h"

namespace pemarch {

// Reads records 1 to 8 of the input, derives the grid and constants, checks
// the limits, reads the first environment block, builds the starting field and
// (run mode 1) writes the output at the first range; ends with the coefficients
// and operators of the march step.
void setup_model(ModelState& state, Units& units);

// The whole run: setup, the main march to range_max, and in run modes 2 and 3
// the array phase; `progress` follows the march and the headings.
void run_model(ModelState& state, Units& units, Progress& progress);

// The input check: setup reads unit 1 as in a run, writing nothing, and the
// summary, the warnings and the errors are printed on standard output.
// `output_dir` is where the run would write (empty: the working directory).
// Returns the exit status: 0 clean, 1 warnings, 3 the run would be refused or
// the input cannot be read.
int check_input(ModelState& state, Units& units, const std::string& output_dir);

// Ranges from the source of the array elements for one heading: element 1 at
// range_end, element l at distance (offset(l) - offset(1)) km from it along a
// line at `heading_now` degrees from the direction away from the source.
void element_ranges(Column<Real>& elem_range, Real range_end, const Column<Real>& elem_offset,
                    int n_elem, Real heading_now);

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

}  // namespace pemarch
