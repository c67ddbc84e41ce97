// Range marching: the tridiagonal operators of the rational terms, the march
// step that applies them, and the self-starter that turns the point source
// into the field at the first range.
#pragma once

#include "state/model_state.h"

namespace pemarch {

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
// never written.
void march_step(int n_depth, int np, const Operators& ops, Field& field);

// The same step in its literal three passes per term (product, forward
// substitution, back substitution), kept as the yardstick of march_step.
void march_step_reference(int n_depth, int np, const Operators& ops, Field& field);

// march_step without fused multiply-adds, what a machine without FMA runs: the
// literal form's operations in its order, so the same bits as the reference.
void march_step_portable(int n_depth, int np, const Operators& ops, Field& field);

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

}  // namespace pemarch
