// The parts of the array phase: the one-heading path (the plain loop's
// heading, and the yardstick of the rest), the plan that shares and batches
// the headings' marches, the march of one batch in vector lanes, and the
// source of the marches, which computes them ahead on worker threads.
//
// Every heading restarts from the field saved at the end of the main march,
// over a medium and seafloor that no longer change; its march depends only
// on its element ranges.  Headings whose range lists are equal bit for bit
// (h and 360 - h, for example) share one march, and the marches are computed
// side by side, a batch of lanes at a time, each lane with the bits of the
// one-heading path.  A batch that raised a floating-point fault flag, or
// whose coefficients stopped the run, is left to the one-heading path, which
// the main thread runs in the heading's turn with the traps on, so that the
// run ends exactly as the plain loop would end it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/free_format.h"
#include "io/units.h"
#include "march/march.h"
#include "state/model_state.h"

namespace pemarch {

// ---- The one-heading path ----

// Ranges from the source of the array elements for one heading: element 1 at
// range_end, element l at distance (offset(l) - offset(1)) km from it along a
// line at `heading_now` degrees from the direction away from the source.
void element_ranges(Column<Real>& elem_range, Real range_end, const Column<Real>& elem_offset,
                    int n_elem, Real heading_now);


// What one heading reads: the saved field and the array, the receiver, the
// medium and the seafloor, all left as the main march ended.
struct HeadingInputs {
  const ArrayPhase& array;
  const Receiver& receiver;
  const Medium& medium;
  int bottom_index;
  Real range_end;
};

// What one heading writes: its own grid scalars (dr, range_now), field,
// operators, coefficients, element ranges and pressures.
struct HeadingWork {
  Grid& grid;
  Field& field;
  Operators& ops;
  PadeTerms& pade;
  Column<Real>& elem_range;
  Column<Complex>& elem_pressure;
};

// The text records of run mode 2 on unit 3: one heading record (heading,
// range_end, source depth, element count), then one element record (range,
// pressure) per element.
TextRecord heading_record(const Grid& grid, Real heading_now, Real range_end, int n_elem);
TextRecord element_record(Real range, Complex pressure);
void write_heading_record(Units& units, const Grid& grid, Real heading_now, Real range_end,
                          int n_elem);
void write_element_record(Units& units, Real range, Complex pressure);

// Heading f as the plain loop computes it: the field restored, the pressure
// at every element, marching from element to element with a rebuild of the
// operators for every step.  With `units`, the run-mode-2 records are written
// as they are computed, the plain loop's order of output also when a step
// ends the run.
void march_heading(const HeadingInputs& in, int f, HeadingWork& work, Units* units);

// ---- Shared and batched marches ----

// What every batch reads, fixed for the array phase and owned by no one else.
struct ArrayInputs {
  int n_depth = 0, np = 0, n_stab = 0, n_elem = 0;
  double rotation_deg = 0;  // the march step's rotation (grid.scheme)
  Real k_ref = 0;
  Real range_end = 0;
  const Receiver* receiver = nullptr;  // read only, in the array phase
  Column<Real> dens_fac3{mz};          // field scale of the frozen medium
  Column<Complex> saved_field{mz};     // the field at range_end (of depth 0)
  FrozenOperator frozen;
  // The fields of a run of several source depths, each marched through every
  // march: depth d's field at range_end, points 1..n_depth+2, from
  // d * (n_depth + 2).  Empty for the one depth of saved_field.
  int depths = 1;
  std::vector<Complex> depth_fields;
  // Run mode 2: the batches also make the element records of their marches,
  // so that the main thread only writes them.
  bool text_records = false;
  Complex saved_point(int d, int i) const {
    if (depth_fields.empty()) return saved_field(i);
    return depth_fields[std::size_t(d) * std::size_t(n_depth + 2) + std::size_t(i - 1)];
  }
};

// Saves the field at the end of the main march (range_end = range_now) and
// fills `in` from the state: the frozen operator rows, the point coefficients
// (made again in `state.operators`, as every rebuild makes them) and copies of
// everything a batch reads, so that nothing the main thread writes is shared.
// With `fields`, a run of several source depths: their fields stand in for
// the state's (state.array.saved_field gets depth 0's).
void prepare_array_phase(ModelState& state, ArrayInputs& in, const DepthFields* fields = nullptr);

// The marches of the array phase and their batches.
struct ArrayPlan {
  int n_ranges = 0;              // entries of a range list: max(1, n_elem)
  std::vector<Real> ranges;      // heading f's element ranges from (f - 1) * n_ranges
  std::vector<int> march_of;     // heading f's march at f - 1; -1: the one-heading path
  std::vector<int> first_of;     // march m's first heading
  std::vector<int> batch_start;  // batch b holds marches batch_start[b]..batch_start[b + 1] - 1
  std::vector<int> batch_lanes;  // and is marched in batch_lanes[b] lanes
  int n_marches() const { return static_cast<int>(first_of.size()); }
  int n_batches() const { return static_cast<int>(batch_lanes.size()); }
  int batch_of(int m) const;
};

// Works out every heading's element ranges (with the traps held: a heading
// whose ranges raise a fault flag is left to the one-heading path, which
// raises it in turn), gives headings with equal range lists one march, and
// cuts the marches, in order of their first headings, into batches of the
// widths `code` runs: the narrow width when it keeps n_threads threads busier.
ArrayPlan plan_array_phase(const ArrayInputs& in, const ArrayPhase& array, LaneCode code,
                           int n_threads);

// The pressures of every march and depth: depth d's pressures of march m,
// elements 1..n_ranges, from at(d, m); in run mode 2 also their element
// records, text(d, m), as every heading of the march writes them.
struct ArrayResults {
  int n_marches = 0, n_ranges = 0;
  std::vector<Complex> pressures;
  std::vector<std::string> records;
  std::string& text(int d, int m) {
    return records[std::size_t(d) * std::size_t(n_marches) + std::size_t(m)];
  }
  std::size_t at(int d, int m) const {
    return (std::size_t(d) * std::size_t(n_marches) + std::size_t(m)) * std::size_t(n_ranges);
  }
};
// Sizes `results` for the plan's marches and `depths` depths, zero.
void reserve_results(int depths, const ArrayPlan& plan, ArrayResults& results);

// The work space of one batch, allocated once per thread.
struct BatchWork {
  LaneFields fields;
  LaneCoefficients coefficients;
  std::vector<PadeTerms> pade;  // each lane's coefficients for its last step
  std::vector<Real> pade_dr;    // ... and that step; 0: none yet
};
void reserve_batch_work(int n_depth, int depths, BatchWork& work);

// Marches batch b and stores its pressures.  False when a floating-point
// fault flag rose or a coefficient search stopped the run; its pressures are
// then not to be used.  Faults raise flags, not traps, during the call.
bool march_batch(const ArrayInputs& in, const ArrayPlan& plan, int b, BatchWork& work,
                 ArrayResults& results);

// Where a batch stands: not yet computed (or not known to the caller),
// marched without a fault, or failed (a fault flag, a coefficient search that
// stopped the run).
enum class BatchStatus : signed char { pending, done, failed };

// The marches as the main thread asks for them, in heading order: computed
// ahead by worker threads (n_threads >= 2), or by the calling thread when it
// asks (one thread, or no worker left).
class MarchSource {
 public:
  MarchSource(const ArrayInputs& in, const ArrayPlan& plan, ArrayResults& results, int n_threads);
  // Lets the workers finish their current batch and joins them.
  ~MarchSource();
  MarchSource(const MarchSource&) = delete;
  MarchSource& operator=(const MarchSource&) = delete;

  // Whether march m's pressures are in the results: its batch, waited for or
  // computed here, ran without a fault.  False: the one-heading path must
  // compute its first heading; the workers have then ended, as that heading
  // may end the run, and the calling thread computes the batches to come.
  bool ready(int m);

 private:
  void stop_workers();

  struct Pool;
  const ArrayInputs& in_;
  const ArrayPlan& plan_;
  ArrayResults& results_;
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<BatchWork> own_work_;  // for the batches computed here
  std::vector<BatchStatus> status_;      // of batch b, as known here
};

}  // namespace pemarch
