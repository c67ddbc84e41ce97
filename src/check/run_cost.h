// What a run will cost in time and memory, estimated from its size with the
// costs the benchmarks measured (check/measured_costs.h, written by
// bench/measure_costs.py, on the machine it names).  The input check prints
// the estimate; the progress line weighs the main march against the array
// phase with it.
#pragma once

#include "check/measured_costs.h"
#include "state/model_state.h"

namespace pemarch {

struct RunEstimate {
  double march_steps = 0;      // steps of the main march
  double rebuilds = 0;         // operator rebuilds along the track (seafloor moves and blocks)
  double full_rebuilds = 0;    // the rows they rebuild, in rebuilds of all n_depth rows
  double march_seconds = 0;    // the main march, its rebuilds and its output
  double heading_seconds = 0;  // one heading of the array phase, on one thread
  double array_seconds = 0;    // the whole array phase on `threads` threads
  int threads = 1;             // threads the array phase uses
  double memory_bytes = 0;     // peak resident memory
};

// The estimate for the state after setup; `n_blocks` environment blocks are
// taken in along the track, the array phase runs on `n_threads`.
// `n_depths` source depths (--source-depths) march together.
RunEstimate estimate_run(const ModelState& state, int n_blocks, int n_threads, int n_depths = 1);

}  // namespace pemarch
