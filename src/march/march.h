// Range marching: the tridiagonal operators of the rational terms, the march
// step that applies them, and the self-starter that turns the point source
// into the field at the first range.
//
// Entry points.  One field: build_operators (the rebuild) and march_step
// (the step), which the main march, the self-starter and the one-heading path
// of the array phase call.  Many fields at once: march_step_fields and
// self_starter_fields, the fields of several source depths through one
// operator; march_lanes, the rebuild folded into the step for a batch of the
// array phase's headings (and their depths), each lane with the one-field
// path's bits.  A march in another arithmetic (a
// different operator precision, say) adds its forms beside these, one-field
// and lanes alike, and ties them to each other with the tests of
// tests/march/fast_forms_test.cpp and tests/march/march_lanes_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "state/model_state.h"

namespace pemarch {

// ---- The one-field march: entry points of the main march, the self-starter
// and the one-heading path of the array phase. ----

// Assembles both tridiagonal matrices of terms 1..np from the medium, the
// seafloor index and the coefficients, and folds the divisions of the
// tridiagonal elimination into them.  Also sets the point coefficients
// wavenum_sq, dens_fac1, dens_fac2, dens_fac3 on grid points 1..n_depth+2.
void build_operators(const Grid& grid, int np, int bottom_index, const Medium& medium,
                     const PadeTerms& pade, Operators& ops);

// The same build without vector instructions, what a machine without AVX2
// runs: build_operators gives the same bits on every machine.
void build_operators_portable(const Grid& grid, int np, int bottom_index, const Medium& medium,
                              const PadeTerms& pade, Operators& ops);

// Sizes Operators::kept_rows for the main march's rebuilds under the exact
// seafloor, once at setup, so that no rebuild of the march allocates.
void size_kept_rows(const Grid& grid, Operators& ops);

// The rebuild after a move of the seafloor alone: rows first_row..n_depth+1
// of build_operators (and the point coefficients they read), the same bits,
// the rows above kept as they stand.  `ops` must hold build_operators' result
// for the same grid, np, medium and coefficients with a seafloor that leaves
// the rows above first_row as they are: first_row_a_seafloor_move_changes.
// Under the exact seafloor it keeps the rows it assembles for
// rebuild_operators_within_cell; build_operators keeps none.
void rebuild_operators_below(const Grid& grid, int np, int first_row, int bottom_index,
                             const Medium& medium, const PadeTerms& pade, Operators& ops);
void rebuild_operators_below_portable(const Grid& grid, int np, int first_row, int bottom_index,
                                      const Medium& medium, const PadeTerms& pade, Operators& ops);
// The rebuild after a move of the exact seafloor within its cell (bottom_index
// as at the last rebuild, the medium's floor_depth moved), with `ops` as
// build_operators left them for the seafloor before: the same bits.  Rows
// n - 1 .. n + 2 change; below them the rows that the last seafloor rebuild
// (this one or rebuild_operators_below) assembled are kept
// (Operators::kept_rows, several terms on a machine with AVX2), and only the
// elimination runs again.  Without kept rows, the rebuild from row n - 1,
// which keeps them for the next move.
void rebuild_operators_within_cell(const Grid& grid, int np, int bottom_index, const Medium& medium,
                                   const PadeTerms& pade, Operators& ops);
// The first row whose operator, or whose elimination, a move of the seafloor
// from grid point old_bottom to bottom_index (or within the cell below
// either) can change.  The pivots run from the surface down, so the rows
// above keep their normalised values too.
int first_row_a_seafloor_move_changes(int old_bottom, int bottom_index);

// Advances the field one range step: for each term l = 1..np, the explicit
// product, then the implicit solve.  Boundary points 1 and n_depth+2 are read,
// never written.  Runs the fused form (march_step_fused) where the machine has
// fused multiply-adds and the portable arithmetic is not selected, otherwise
// march_step_portable.
void march_step(int n_depth, int np, const Operators& ops, Field& field);

// The same step in its literal three passes per term (product, forward
// substitution, back substitution), kept as the yardstick of march_step.
void march_step_reference(int n_depth, int np, const Operators& ops, Field& field);

// march_step without fused multiply-adds, what a machine without FMA runs: the
// literal form's operations in its order, so the same bits as the reference.
void march_step_portable(int n_depth, int np, const Operators& ops, Field& field);

// march_step with the fused multiply-adds its source writes out; only where
// fused_arithmetic() is true.
void march_step_fused(int n_depth, int np, const Operators& ops, Field& field);

// The arithmetic of the march, chosen once at the start of a run, before the
// first step: portable = true runs the forms without fused multiply-adds
// everywhere (march_step, march_lanes), whose bits every x86-64 machine
// reproduces; false (the default) fuses where the machine can.
void select_portable_arithmetic(bool portable);
// Whether the march fuses: the machine has AVX2 and FMA and the portable
// arithmetic is not selected.
bool fused_arithmetic();
// Whether the machine has AVX2 and FMA, whatever arithmetic is selected.
bool machine_has_fma();

// Puts the point source on the grid: its amplitude sqrt(2 pi / k_ref), per
// unit depth and scaled to the field, shared linearly between the two grid
// points that bracket grid.src_depth.  Writes those two points only, and only
// where they lie on the grid 1..n_depth+2.
void place_source(const Grid& grid, const Medium& medium, Field& field);

// Places the point source on the two grid points that bracket its depth and
// applies the starting operator: on return the field stands at range dr, and
// the operators and coefficients are those of the self-starter.
void self_starter(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops,
                  PadeTerms& pade, Field& field);

// ---- Fields in lanes: many marches at once. ----
//
// Fields that march through the same steps can run side by side in the
// lanes of vector registers.  Two kinds share this machinery: the fields of
// several source depths in the main march, which share every operator
// (march_step_fields), and the array phase's marches, one heading's steps
// per lane, whose rows each lane rebuilds with its own coefficients and
// applies to the fields of every source depth (march_lanes).  Every lane
// performs the operations of build_operators and march_step for its field in
// their order, so that each lane holds the bits of the one-field path (with
// the same arithmetic: fused, or portable).

// The widest batch: 8 single-precision (4 double-precision) fields with AVX2.
inline constexpr int max_lanes = 8;

// The code lanes run on: AVX2 lanes with fused multiply-adds, AVX2 lanes
// without them, baseline x86-64 (SSE2) lanes, and the same AVX2 lanes in the
// AVX-512 encoding, with and without fused multiply-adds.  AVX-512 gives the
// lanes 32 vector registers instead of 16, so that the rebuild keeps its
// values in registers; the operations, and so the bits, are those of the
// AVX2 lanes.  fused and fused_avx512 give the bits of march_step_fused,
// the others those of march_step_portable.
enum class LaneCode { fused, avx2, baseline, fused_avx512, avx512 };
// What this machine runs under the arithmetic selected: the AVX-512 encoding
// where the processor has AVX-512 (F and VL), else AVX2, else the baseline.
LaneCode lane_code();
// Every code this machine can run, the baseline first (for tests and
// benchmarks, which compare them).
std::vector<LaneCode> runnable_lane_codes();
// Whether the processor has the AVX-512 that the AVX-512 codes need.
bool machine_has_avx512();
// Whether a code fuses multiply-adds (its lanes have march_step_fused's bits).
bool lane_code_fuses(LaneCode code);
const char* lane_code_name(LaneCode code);
// Lanes of a full batch for `code`; `narrow` gives the width for a batch
// of at most half as many fields.
int lane_width(LaneCode code, bool narrow = false);

// ---- Source depths in lanes: the main march of several source depths. ----
//
// The operators depend on the frequency, the grid, the medium and the step,
// not on the source: the fields of several source depths march through the
// same operators, one field per lane.  Part p (0 real, 1 imaginary) of grid
// point i (1..n_depth+2) of field f is entry ((i - 1) * 2 + p) * width + f.
struct DepthFields {
  LaneCode code = LaneCode::baseline;
  int count = 0;            // fields
  int width = 0;            // lanes: count rounded up to whole vectors of `code`
  int n_points = 0;         // n_depth + 2
  std::vector<Real> field;  // the marched fields; lanes past `count` repeat field 0
  std::vector<Real> work;   // work: values of the forward sweep
};
// Allocates `fields` for `count` fields of n_depth + 2 points, zero, with
// the code this machine runs (`code` chooses another one it runs).
void reserve_depth_fields(int n_depth, int count, DepthFields& fields);
void reserve_depth_fields(int n_depth, int count, LaneCode code, DepthFields& fields);
inline Complex depth_point(const DepthFields& fields, int f, int i) {
  const std::size_t at = std::size_t(i - 1) * 2 * std::size_t(fields.width) + std::size_t(f);
  return Complex(fields.field[at], fields.field[at + std::size_t(fields.width)]);
}
// Sets point i of field f (and of the lanes past `count`, when f is 0).
void set_depth_point(DepthFields& fields, int f, int i, Complex value);
// Field f as a one-field Field: points 1..n_depth+2.
void copy_depth_field(const DepthFields& fields, int f, Field& field);

// march_step for every field of `fields` at once, with the same operators:
// each field gets the bits march_step gives it alone.  Nothing is allocated.
void march_step_fields(int n_depth, int np, const Operators& ops, DepthFields& fields);

// self_starter for the source depths src_depths[0..fields.count-1], field f
// for depth f: every source placed as place_source places it (`fields` zero
// before), then the starting operator applied to all of them at once.  Each
// field holds the bits self_starter gives its depth alone; the operators and
// the coefficients are left as self_starter leaves them.
void self_starter_fields(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops,
                         PadeTerms& pade, const Real* src_depths, DepthFields& fields);

// What every rebuild of the array phase shares: the rows of k_ref^2 X
// assembled from the point coefficients, and the mass weights.  Only the
// coefficients of the terms differ from one step to the next.
struct FrozenOperator {
  int n_depth = 0;
  Real m_off = 0, m_diag = 0;  // k_ref^2 x mass weights
  // Row k (2..n_depth+1) at 6 (k - 1): lower, diagonal, upper, each real then
  // imaginary part, as build_operators stores them, widened to double.
  std::vector<double> rows;
  // Row 1's super-diagonal of each term, which row 2's pivot reads (zero:
  // setup clears it).
  std::array<Complex, mp> first_upper{};
};

// Makes the point coefficients in `ops` as every rebuild for this medium and
// seafloor makes them, and freezes the operator rows.
void freeze_operator(const Grid& grid, int bottom_index, const Medium& medium, Operators& ops,
                     FrozenOperator& frozen);

// The fields of a batch, structure of arrays: every lane marches the fields
// of `depths` source depths through its steps.  Part p (0 real, 1 imaginary)
// of grid point i (1..n_depth+2) in lane j of depth d is entry
// (((i - 1) * depths + d) * 2 + p) * lanes + j: the depths of a point side
// by side, so that a sweep over the depths row by row reads one stream.
struct LaneFields {
  LaneCode code = LaneCode::baseline;  // the code of the batch
  int lanes = 0;                       // fields in the batch: a width of `code`
  int n_points = 0;                    // n_depth + 2
  int depths = 1;                      // source depths: fields per lane
  std::vector<Real> field;             // the marched fields
  std::vector<Real> forward;           // work: values of the forward sweep
  std::vector<Real> upper;             // work: normalised super-diagonal of a term, every depth's
};
// Allocates `fields` for batches of up to max_lanes lanes of `depths` fields
// of n_depth + 2 points, with the code and full width this machine runs.
void reserve_lane_fields(int n_depth, LaneFields& fields, int depths = 1);

// Point i of the field of depth d in lane j, and its setting.
inline Complex lane_point(const LaneFields& fields, int lane, int i, int depth = 0) {
  const std::size_t at =
      (std::size_t(i - 1) * std::size_t(fields.depths) + std::size_t(depth)) * 2 * fields.lanes +
      std::size_t(lane);
  return Complex(fields.field[at], fields.field[at + fields.lanes]);
}
inline void set_lane_point(LaneFields& fields, int lane, int i, Complex value, int depth = 0) {
  const std::size_t at =
      (std::size_t(i - 1) * std::size_t(fields.depths) + std::size_t(depth)) * 2 * fields.lanes +
      std::size_t(lane);
  fields.field[at] = value.real();
  fields.field[at + fields.lanes] = value.imag();
}

// Coefficients of terms 1..np for every lane: term l of lane j at (l - 1) * max_lanes + j.
struct LaneCoefficients {
  std::array<Real, mp * max_lanes> num_re{}, num_im{}, den_re{}, den_im{};
};
void set_lane_coefficients(int lane, int np, const PadeTerms& pade, LaneCoefficients& lanes);

// Which lanes a step advances.
using LaneMask = std::array<bool, max_lanes>;

// One range step of every lane of `fields`, each lane with its own
// coefficients: for each term the rows of both matrices are rebuilt from
// `frozen` as build_operators makes them and applied in the same forward sweep
// as march_step applies them, then the back sweep.  With several depths the
// rows of a lane are rebuilt once and applied to the field of every depth.
// A lane whose `moves` entry is false keeps its fields.  Nothing is allocated.
void march_lanes(const FrozenOperator& frozen, int np, const LaneCoefficients& coefficients,
                 const LaneMask& moves, LaneFields& fields);

// The two halves of march_lanes on their own: the normalised matrices of every
// lane, as build_operators leaves them (the implicit diagonal aside), and one
// step of every lane (of depth 0) with them.  For benchmarks and tests.  Part p of row k of
// term l in lane j is entry (((l - 1) * n_points + k - 1) * 2 + p) * lanes + j.
struct LaneOperators {
  int np = 0;
  std::vector<Real> rhs_lower, rhs_diag, rhs_upper, lhs_lower, lhs_upper;
};
void build_lane_operators(const FrozenOperator& frozen, int np,
                          const LaneCoefficients& coefficients, const LaneFields& fields,
                          LaneOperators& ops);
void march_lane_step(const FrozenOperator& frozen, const LaneOperators& ops, LaneFields& fields);

}  // namespace pemarch
