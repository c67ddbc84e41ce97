// The shared and batched marches of the array phase: the plan (which
// headings share a march, which marches go into one batch) and the march of
// one batch, its headings side by side in vector lanes.
//
// A batch does for each of its marches what the one-heading path does,
// operation for operation: the coefficients of each element step, the
// rebuild of the operators and the step (march_lanes), the pressure at each
// element.  Lanes beyond the batch's marches repeat its first march; a lane
// whose step is zero stands still, as the one-heading path skips the step.
#include <fenv.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io/run_end.h"
#include "output/output.h"
#include "rational/rational.h"
#include "run/array_phase.h"
#include "run/run.h"

namespace pemarch {

namespace {

constexpr int fault_flags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The field of lane j (depth d) at grid point i: past the deepest point the
// saved field, which no step changes; nothing outside the arrays.
Complex lane_field(const ArrayInputs& in, const LaneFields& fields, int j, int d, int i) {
  if (i >= 1 && i <= in.n_depth + 2) return lane_point(fields, j, i, d);
  if (i >= 1 && i <= in.saved_field.extent()) return in.saved_field(i);
  return Complex(0, 0);
}

void march_batch_lanes(const ArrayInputs& in, const ArrayPlan& plan, int b, BatchWork& work,
                       ArrayResults& results) {
  const int first = plan.batch_start[std::size_t(b)];
  const int count = plan.batch_start[std::size_t(b) + 1] - first;
  LaneFields& fields = work.fields;
  fields.lanes = plan.batch_lanes[std::size_t(b)];
  const int lanes = fields.lanes, depths = in.depths;
  const int n_ranges = plan.n_ranges;
  // Lane j marches march first + j; the lanes beyond the batch repeat lane 0.
  const Real* ranges[max_lanes];
  int march[max_lanes];
  for (int j = 0; j < lanes; ++j) {
    march[j] = first + (j < count ? j : 0);
    const int heading = plan.first_of[std::size_t(march[j])];
    ranges[j] = plan.ranges.data() + std::size_t(heading - 1) * std::size_t(n_ranges);
    work.pade_dr[std::size_t(j)] = 0;
  }

  // Every march starts from the saved fields at range_end.
  for (int d = 0; d < depths; ++d)
    for (int i = 1; i <= in.n_depth + 2; ++i)
      for (int j = 0; j < lanes; ++j) set_lane_point(fields, j, i, in.saved_point(d, i), d);
  const Receiver& receiver = *in.receiver;
  // The pressures of element l of every march of the batch, every depth.
  auto pressures_at = [&](int l) {
    for (int d = 0; d < depths; ++d) {
      for (int j = 0; j < count; ++j) {
        const Real range = l == 1 ? in.range_end : ranges[j][l - 1];
        receiver_pressure(receiver, range, in.dens_fac3,
                          lane_field(in, fields, j, d, receiver.rcv_index),
                          lane_field(in, fields, j, d, receiver.rcv_index + 1), in.k_ref,
                          results.pressures[results.at(d, march[j]) + std::size_t(l - 1)]);
      }
    }
  };
  pressures_at(1);

  for (int l = 2; l <= in.n_elem; ++l) {
    LaneMask moves{};
    int mover = -1;
    for (int j = 0; j < lanes; ++j) {
      const Real dr = ranges[j][l - 1] - ranges[j][l - 2];
      moves[std::size_t(j)] = dr != 0;
      if (dr == 0 || j >= count) continue;
      if (mover < 0) mover = j;
      // The coefficients of the lane's last step serve again for an equal one.
      if (dr != work.pade_dr[std::size_t(j)]) {
        pade_coefficients(in.np, in.n_stab, in.rotation_deg, RationalKind::propagator, in.k_ref, dr,
                          work.pade[std::size_t(j)]);
        work.pade_dr[std::size_t(j)] = dr;
      }
    }
    if (mover >= 0) {
      // A lane that stands still borrows coefficients, and keeps its field;
      // a lane beyond the batch takes lane 0's.
      for (int j = 0; j < lanes; ++j) {
        const int source = j >= count ? 0 : moves[std::size_t(j)] ? j : mover;
        set_lane_coefficients(j, in.np, work.pade[std::size_t(source)], work.coefficients);
      }
      march_lanes(in.frozen, in.np, work.coefficients, moves, fields);
    }
    pressures_at(l);
  }

  // Run mode 2: the element records of the batch's marches, made here (on a
  // worker thread) rather than by the main thread, which writes them.
  if (!in.text_records) return;
  for (int d = 0; d < depths; ++d) {
    for (int j = 0; j < count; ++j) {
      std::string& text = results.text(d, march[j]);
      text.clear();
      const Complex* pressures = results.pressures.data() + results.at(d, march[j]);
      for (int l = 1; l <= n_ranges; ++l) {
        const Real range = l == 1 ? in.range_end : ranges[j][l - 1];
        append_record(text, element_record(range, pressures[l - 1]));
      }
    }
  }
}

}  // namespace

void prepare_array_phase(ModelState& state, ArrayInputs& in, const DepthFields* fields) {
  const Grid& grid = state.grid;
  if (fields != nullptr) copy_depth_field(*fields, 0, state.field);
  state.array.saved_field.copy_from(state.field.field);
  in.n_depth = grid.n_depth;
  in.np = grid.np;
  in.n_stab = grid.n_stab;
  in.rotation_deg = grid.scheme.rotation_deg;
  in.n_elem = state.array.n_elem;
  in.k_ref = grid.k_ref;
  in.range_end = grid.range_now;
  in.receiver = &state.receiver;
  freeze_operator(grid, state.track.bottom_index, state.medium, state.operators, in.frozen);
  in.dens_fac3.copy_from(state.operators.dens_fac3);
  in.saved_field.copy_from(state.array.saved_field);
  in.text_records = grid.run_mode == 2;
  in.depths = 1;
  in.depth_fields.clear();
  if (fields != nullptr) {
    in.depths = fields->count;
    for (int d = 0; d < fields->count; ++d)
      for (int i = 1; i <= grid.n_depth + 2; ++i)
        in.depth_fields.push_back(depth_point(*fields, d, i));
  }
}

int ArrayPlan::batch_of(int m) const {
  int b = 0;
  while (b + 1 < n_batches() && batch_start[std::size_t(b) + 1] <= m) ++b;
  return b;
}

ArrayPlan plan_array_phase(const ArrayInputs& in, const ArrayPhase& array, LaneCode code,
                           int n_threads) {
  ArrayPlan plan;
  const int n_ranges = in.n_elem > 1 ? in.n_elem : 1;
  plan.n_ranges = n_ranges;
  plan.ranges.resize(std::size_t(array.n_heading) * std::size_t(n_ranges));
  plan.march_of.assign(std::size_t(array.n_heading), -1);
  std::unordered_map<std::string, int> march_of_ranges;
  Column<Real> elem_range(max_elem);
  {
    HeldTraps held;
    for (int f = 1; f <= array.n_heading; ++f) {
      feclearexcept(FE_ALL_EXCEPT);
      element_ranges(elem_range, in.range_end, array.elem_offset, in.n_elem, array.heading_deg(f));
      if (fetestexcept(fault_flags) != 0) continue;
      Real* ranges = plan.ranges.data() + std::size_t(f - 1) * std::size_t(n_ranges);
      std::copy(elem_range.data(), elem_range.data() + n_ranges, ranges);
      const std::string key(reinterpret_cast<const char*>(ranges), sizeof(Real) * n_ranges);
      auto [found, added] = march_of_ranges.try_emplace(key, plan.n_marches());
      if (added) plan.first_of.push_back(f);
      plan.march_of[std::size_t(f - 1)] = found->second;
    }
  }

  // Batches of the width that ends soonest on n_threads threads, a batch
  // taking about as long as it has lanes (full ones on a tie: their lanes cost
  // a little less); the last batch narrow when half a batch holds what is left.
  const int full = lane_width(code), narrow = lane_width(code, true);
  const int threads = n_threads > 1 ? n_threads : 1;
  auto makespan = [&](int width) {
    const int batches = (plan.n_marches() + width - 1) / width;
    return static_cast<long>((batches + threads - 1) / threads) * width;
  };
  const int width = makespan(narrow) < makespan(full) ? narrow : full;
  for (int start = 0; start < plan.n_marches();) {
    const int left = plan.n_marches() - start;
    plan.batch_start.push_back(start);
    plan.batch_lanes.push_back(left <= narrow ? narrow : width);
    start += left < width ? left : width;
  }
  plan.batch_start.push_back(plan.n_marches());
  return plan;
}

void reserve_results(int depths, const ArrayPlan& plan, ArrayResults& results) {
  results.n_marches = plan.n_marches();
  results.n_ranges = plan.n_ranges;
  results.records.assign(std::size_t(depths) * std::size_t(plan.n_marches()), std::string());
  results.pressures.assign(
      std::size_t(depths) * std::size_t(plan.n_marches()) * std::size_t(plan.n_ranges),
      Complex(0, 0));
}

void reserve_batch_work(int n_depth, int depths, BatchWork& work) {
  reserve_lane_fields(n_depth, work.fields, depths);
  work.pade.resize(max_lanes);
  work.pade_dr.assign(max_lanes, 0);
}

bool march_batch(const ArrayInputs& in, const ArrayPlan& plan, int b, BatchWork& work,
                 ArrayResults& results) {
  HeldTraps held;
  try {
    march_batch_lanes(in, plan, b, work, results);
  } catch (...) {
    return false;  // a stop of the run: the one-heading path meets it in turn
  }
  return fetestexcept(fault_flags) == 0;
}

}  // namespace pemarch
