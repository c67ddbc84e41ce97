// Range marching: the tridiagonal operators of the rational terms, the march
// step that applies them, and the self-starter that turns the point source
// into the field at the first range.
//
// Entry points.  One field: build_operators (the rebuild) and march_step
// (the step), which the main march, the self-starter and the one-heading path
// of the array phase call.  Many fields at once: march_lanes, the rebuild
// folded into the step for a batch of the array phase's headings, each lane
// with the one-field path's bits.  A march in another arithmetic (a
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

// ---- Fields in lanes: the array phase's many marches at once. ----
//
// In the array phase the medium and the seafloor stand still and every heading
// marches the same saved field through steps of its own lengths.  The marches
// are independent, so a batch of them runs side by side in the lanes of vector
// registers: lane j of every array below belongs to field j of the batch, and
// every lane performs the operations of build_operators and march_step for its
// field in their order, so that each lane holds the bits of the one-field path
// (with the same arithmetic: fused, or portable).

// The widest batch: 8 single-precision (4 double-precision) fields with AVX2.
inline constexpr int max_lanes = 8;

// The code a batch runs on: AVX2 lanes with fused multiply-adds, AVX2 lanes
// without them, or baseline x86-64 (SSE2) lanes; the last two give the
// portable bits.
enum class LaneCode { fused, avx2, baseline };
// What this machine runs under the arithmetic selected.
LaneCode lane_code();
// Lanes of a full batch for `code`; `narrow` gives the width for a batch
// of at most half as many fields.
int lane_width(LaneCode code, bool narrow = false);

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

// The fields of a batch, structure of arrays: part p (0 real, 1 imaginary) of
// grid point i (1..n_depth+2) in lane j is entry ((i - 1) * 2 + p) * lanes + j.
struct LaneFields {
  LaneCode code = LaneCode::baseline;  // the code of the batch
  int lanes = 0;                       // fields in the batch: a width of `code`
  int n_points = 0;                    // n_depth + 2
  std::vector<Real> field;             // the marched fields
  std::vector<Real> forward;           // work: values of the forward sweep
  std::vector<Real> upper;             // work: normalised super-diagonal of a term
};
// Allocates `fields` for batches of up to max_lanes fields of n_depth + 2
// points, with the code and full width this machine runs.
void reserve_lane_fields(int n_depth, LaneFields& fields);

// Point i of the field in lane j, and its setting.
inline Complex lane_point(const LaneFields& fields, int lane, int i) {
  const std::size_t at = static_cast<std::size_t>(i - 1) * 2 * fields.lanes + lane;
  return Complex(fields.field[at], fields.field[at + fields.lanes]);
}
inline void set_lane_point(LaneFields& fields, int lane, int i, Complex value) {
  const std::size_t at = static_cast<std::size_t>(i - 1) * 2 * fields.lanes + lane;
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
// as march_step applies them, then the back sweep.  A lane whose `moves` entry
// is false keeps its field.  Nothing is allocated.
void march_lanes(const FrozenOperator& frozen, int np, const LaneCoefficients& coefficients,
                 const LaneMask& moves, LaneFields& fields);

// The two halves of march_lanes on their own: the normalised matrices of every
// lane, as build_operators leaves them (the implicit diagonal aside), and one
// step of every lane with them.  For benchmarks and tests.  Part p of row k of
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
