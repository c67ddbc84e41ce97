// The rational approximation of one range step (and of the starting
// operator): Pade coefficients matched to the Taylor series of the target
// function under stability constraints, a dense complex solver and a
// polynomial root finder.  All arithmetic here is double precision.
//
// Work arrays are passed as pointers to their first entry; the routines index
// them 1-based, a(i, j) of a column-major matrix with leading dimension m
// being a[(j - 1) * m + (i - 1)].
#pragma once

#include <complex>
#include <optional>

#include "state/model_state.h"

namespace pemarch {

using cdouble = std::complex<double>;

// The function that the rational terms approximate.
enum class RationalKind {
  propagator,    // one range step: exp(i k_ref dr (sqrt(1+x) - 1))
  self_starter,  // the starting operator (1-x)^2 (1+x)^(-1/4) exp(i k_ref dr (sqrt(1+x) - 1))
};

// Coefficients of the np rational terms of `kind` for a step dr.  Not
// rotated (rotation_deg 0): the [np/np] Pade approximant at x = 0, whose
// numerator a constraint count of 1 forces to vanish at x = -3, 2 or more
// also at x = -1.5.  Rotated by theta = rotation_deg: the approximant in
// y = e^(-i theta) (1 + x) - 1, in which the branch cut of sqrt(1 + x) lies
// rotated into the lower half-plane, matched at y = 0 through order
// 2 np - 1 and equal to the target at x = 0; the constraint count is not
// used.  Writes entries 1..np of pade.pade_num and pade.pade_den, leaves the
// others.  Stops the run with a console message when the system is singular
// or the root search fails.
void pade_coefficients(int np, int n_constraints, double rotation_deg, RationalKind kind,
                       Real k_ref, Real dr, PadeTerms& pade);

// Derivatives at 0, orders up to n, of the target g = exp(s):
// target_derivs(k+1) = g^(k)(0), k = 0..n, and of the three parts of s.
// binom_table(i, j) = C(i-1, j-1), leading dimension `capacity`.
void propagator_derivatives(int capacity, int n, double sigma, double alpha, cdouble* target_derivs,
                            cdouble* phase_derivs, cdouble* power_derivs, cdouble* square_derivs,
                            const double* binom_table, double nu);

// Solves a x = b in place by Gaussian elimination with row pivoting (largest
// modulus, topmost on ties); a is m x n column-major, b has n entries and
// holds x on return.  Returns false, leaving a and b partly reduced, when a
// pivot cannot be inverted: its squared modulus is zero (an exactly singular
// system, or a pivot so small that its square underflows).
bool solve_complex_system(int m, int n, cdouble* a, cdouble* b);

// For column k: picks the pivot row among k..n and exchanges it with row k
// (columns k..n of a, and b).
void swap_pivot_row(int m, int n, int k, cdouble* a, cdouble* b);

// The n roots of the polynomial c(1) + c(2) x + ... + c(n+1) x^n, in slot
// order: Laguerre roots fill slots n, n-1, ..., 3, the quadratic formula slots
// 1 (with -sqrt) and 2 (with +sqrt).  c is consumed (deflated) for n >= 3.
// Stops the run with the non-convergence report when a search needs a 100th
// step, or meets a point where the Laguerre step is undefined (P' = P'' = 0).
// n < 1 does nothing; the leading coefficient must be nonzero.
void polynomial_roots(cdouble* c, int n, cdouble* roots);

// One Laguerre search on c of degree n >= 3 from z; the result is left in z.
void laguerre_root(const cdouble* c, int n, cdouble& z, double root_tol, int max_iter);

// The part of the complex plane that the eigenvalues of the depth operator X
// can occupy on the grid: real parts from the shortest wave the depth step
// holds (strongly evanescent) to the slowest medium, imaginary parts from 0
// to the strongest attenuation.
struct SpectrumBox {
  double re_min, re_max, im_max;
};
SpectrumBox spectrum_box(const Grid& grid, const Medium& medium);

// The largest modulus of the rational step, prod over l = 1..np of
// (1 + pade_num(l) X) / (1 + pade_den(l) X), over the box, and where it is
// reached; infinite when a pole lies in the box.
struct Amplification {
  double max_modulus;
  cdouble at;
};
Amplification rational_amplification(int np, const PadeTerms& pade, const SpectrumBox& box);

// A pole X = -1/pade_den(l) of the step that lies in the box, if any: a quick
// test without the scan of the edges.
std::optional<cdouble> pole_in_box(int np, const PadeTerms& pade, const SpectrumBox& box);

// Where the largest modulus of a step that does not amplify stands above 1:
// a hundred times what rounding the coefficients to single precision leaves
// (9e-8 for np 6 with one constraint).  The run judges a step by G, its
// growth over the steps it is used for (run/run.h), not by this bound.
inline constexpr double amplification_tolerance = 1e-5;

}  // namespace pemarch
