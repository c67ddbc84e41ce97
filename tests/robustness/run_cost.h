// The work a run of the program will do on an input file, estimated from the
// head of the file before it runs, so that generated inputs whose long run is
// the input's own choice (a huge range_max / dr, many array elements and
// headings on a fine grid) are told apart from runs that hang.  Shared by the
// mutation test and the fuzzing harness (tools/fuzz/).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "io/free_format.h"
#include "io/run_end.h"
#include "io/units.h"
#include "state/model_state.h"

namespace pemarch::testing {

// Grid points x range steps x rational terms of the main march, plus the
// element steps of the array phase (each rebuilds the coefficients and the
// operators, about four march steps' worth), plus in run mode 1 the output:
// a unit of work per byte written and 50 per record (a system call each).
// Reads records 1 to 7 of the input on `input` the way setup does; 0 when the
// run stops before the march: a read that fails, or a value the limit checks
// and refusals stop.
inline double estimated_work(InputUnit& input) {
  try {
    read_list(input, {});
    std::string source_line;
    read_text(input, 60, source_line);
    Real freq = 0, src_depth = 0, rcv_depth = 0;
    int run_mode = 0, items_read = 0;
    read_list_from_text(source_line, {item(freq), item(src_depth), item(rcv_depth), item(run_mode)},
                        &items_read);
    if (items_read < 3) return 0;
    if (run_mode == 0) run_mode = 1;

    Real range_max = 0, dr = 0, depth_max = 0, depth_step = 0, depth_plot = 0, c_ref = 0;
    Real stab_range = 0;
    int range_decim = 0, depth_decim = 0, np = 0, n_stab = 0;
    read_list(input, {item(range_max), item(dr), item(range_decim)});
    read_list(input, {item(depth_max), item(depth_step), item(depth_decim), item(depth_plot)});
    read_list(input, {item(c_ref), item(np), item(n_stab), item(stab_range)});

    // Records 6 and 7: first, last and count; a negative count is followed
    // by one value per record.
    auto list_count = [&input](int limit) {
      Real first = 0, last = 0, value = 0;
      int count = 0;
      read_list(input, {item(first), item(last), item(count)});
      const double magnitude = std::fabs(static_cast<double>(count));
      if (magnitude > limit) return -1.0;
      if (count < 0)
        for (int k = 0; k < -count; ++k) read_list(input, {item(value)});
      return magnitude;
    };
    double n_elem = 0, n_heading = 0;
    if (run_mode >= 2) {
      n_elem = list_count(max_elem);
      if (n_elem < 0) return 0;
      n_heading = list_count(max_heading);
      if (n_heading < 0) return 0;
    }

    const double points = std::trunc(static_cast<double>(depth_max) / depth_step - 0.5) + 2;
    const double plot_points = std::trunc(static_cast<double>(depth_plot) / depth_step - 0.5);
    if (!(points <= mz) || np < 1 || np > mp || !(dr > 0) || plot_points > mz) return 0;
    const double steps = range_max > dr ? std::ceil(static_cast<double>(range_max) / dr) : 1;
    const double cells = std::max(points, 1.0) * np;
    double output = 0;
    if (run_mode == 1) {
      const double samples =
          depth_decim > 0 && plot_points > 0 ? std::trunc(plot_points / depth_decim) : 0;
      output = 32 + 50 + (range_decim > 0 ? (8 * samples + 50) / range_decim : 0);
    }
    return steps * (cells + output) + n_heading * std::max(n_elem, 1.0) * 4 * cells;
  } catch (const IoFailure&) {
    return 0;
  }
}

// The estimate for the input file at `path`, read as unit 1 through FORT1 (the
// variable is left set to `path`).
inline double estimated_work(const std::string& path) {
  ::setenv("FORT1", path.c_str(), 1);
  InputUnit input(1);
  return estimated_work(input);
}

}  // namespace pemarch::testing
