// The driver: setup, the main march from dr to range_max, and the array
// phase, in which every heading restarts from the field at the end of the
// march and steps from element to element of a straight line array.
#include <cmath>

#include "env/environment.h"
#include "io/free_format.h"
#include "march/march.h"
#include "output/output.h"
#include "rational/rational.h"
#include "run/run.h"

namespace pemarch {

namespace {

// The main march, tested after the step: at least one step is always made,
// and the last output stands at the first range that reaches range_max.
void march_to_range_max(ModelState& state, Units& units) {
  Grid& grid = state.grid;
  do {
    range_update(units.input, grid, state.track, state.medium, state.pade, state.operators);
    march_step(grid.n_depth, grid.np, state.operators, state.field);
    grid.range_now = grid.range_now + grid.dr;
    if (grid.run_mode == 1)
      write_range_output(units, grid, state.receiver, state.operators, state.field);
  } while (grid.range_max > grid.range_now);
}

void save_march_end(const Field& field, const Operators& ops, ArrayPhase& array) {
  array.saved.field.copy_from(field.field);
  array.saved.field_work.copy_from(field.field_work);
  array.saved_lhs_lower.copy_from(ops.lhs_lower);
  array.saved_lhs_diag.copy_from(ops.lhs_diag);
  array.saved_lhs_upper.copy_from(ops.lhs_upper);
  array.saved_rhs_lower.copy_from(ops.rhs_lower);
  array.saved_rhs_diag.copy_from(ops.rhs_diag);
  array.saved_rhs_upper.copy_from(ops.rhs_upper);
}

void restore_march_end(const ArrayPhase& array, Field& field, Operators& ops) {
  field.field.copy_from(array.saved.field);
  field.field_work.copy_from(array.saved.field_work);
  ops.lhs_lower.copy_from(array.saved_lhs_lower);
  ops.lhs_diag.copy_from(array.saved_lhs_diag);
  ops.lhs_upper.copy_from(array.saved_lhs_upper);
  ops.rhs_lower.copy_from(array.saved_rhs_lower);
  ops.rhs_diag.copy_from(array.saved_rhs_diag);
  ops.rhs_upper.copy_from(array.saved_rhs_upper);
}

void write_element_record(Units& units, Real range, Complex pressure) {
  write_record(units.field_file,
               TextRecord().real(static_cast<float>(range)).complex(std::complex<float>(pressure)));
}

// The array phase: the pressures of every heading at the array elements.
void run_array_phase(ModelState& state, Units& units) {
  Grid& grid = state.grid;
  ArrayPhase& array = state.array;
  const Real range_end = grid.range_now;
  save_march_end(state.field, state.operators, array);

  for (int f = 1; f <= array.n_heading; ++f) {
    const Real heading_now = array.heading_deg(f);
    if (grid.run_mode == 2) {
      write_record(units.field_file, TextRecord()
                                         .real(static_cast<float>(heading_now))
                                         .real(static_cast<float>(range_end))
                                         .real(static_cast<float>(grid.src_depth))
                                         .integer(array.n_elem));
    }
    grid.range_now = range_end;
    restore_march_end(array, state.field, state.operators);
    receiver_pressure(state.receiver, range_end, state.operators, state.field, grid.k_ref,
                      array.elem_pressure(1));
    if (grid.run_mode == 2) write_element_record(units, grid.range_now, array.elem_pressure(1));

    element_ranges(array.elem_range, range_end, array.elem_offset, array.n_elem, heading_now);
    for (int l = 2; l <= array.n_elem; ++l) {
      grid.dr = array.elem_range(l) - array.elem_range(l - 1);
      grid.range_now = array.elem_range(l);
      // Two elements at the same range: the exact propagator of a zero step is
      // the identity, so the field stays as it stands.
      if (grid.dr != 0) {
        pade_coefficients(grid.np, grid.n_stab, 1, grid.k_ref, grid.dr, state.pade);
        build_operators(grid, grid.np, state.track.bottom_index, state.medium, state.pade,
                        state.operators);
        march_step(grid.n_depth, grid.np, state.operators, state.field);
      }
      receiver_pressure(state.receiver, grid.range_now, state.operators, state.field, grid.k_ref,
                        array.elem_pressure(l));
      if (grid.run_mode == 2) write_element_record(units, grid.range_now, array.elem_pressure(l));
    }
    if (grid.run_mode == 3) {
      outhlad(units, array.archive_header, grid.ang_freq, heading_now, range_end, grid.src_depth,
              array.n_elem, array.elem_pressure);
    }
  }
}

}  // namespace

void element_ranges(Column<Real>& elem_range, Real range_end, const Column<Real>& elem_offset,
                    int n_elem, Real heading_now) {
  constexpr double single_pi = 3.14159274f;
  elem_range(1) = range_end;
  if (n_elem < 2) return;
  // The angle between the array line and the direction back to the source.
  const float a = static_cast<float>(single_pi - heading_now * single_pi / 180);
  const float c = std::cos(a);
  const double r = range_end;
  for (int l = 2; l <= n_elem; ++l) {
    const double d = (static_cast<double>(elem_offset(l)) - elem_offset(1)) * 1000;
    // Law of cosines; the sum is a square (r - d)^2 or more, so a negative
    // value can only be rounding and means zero.
    const double square = r * r + d * (d - 2 * r * c);
    elem_range(l) = static_cast<Real>(std::sqrt(square > 0 ? square : 0.0));
  }
}

void run_model(ModelState& state, Units& units) {
  setup_model(state, units);
  march_to_range_max(state, units);
  if (state.grid.run_mode >= 2) run_array_phase(state, units);
}

}  // namespace pemarch
