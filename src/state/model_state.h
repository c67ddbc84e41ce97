// The model state: the limits, every scalar and every array the run works on.
//
// The driver owns one ModelState from start to stop and hands its parts to the
// routines by reference; nothing else is shared.  The state is grouped by the
// subsystem that owns each part, so a routine's signature shows what it reads
// (const&) and what it writes (&).  All arrays are allocated once, at the full
// extents of the limits, and are zero at creation.
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "state/arrays.h"

// State reals are IEEE single precision; a build may choose double precision for
// the state, the operators and the march.  Files keep their single-precision
// layout in either build.
#ifndef PEMARCH_REAL
#define PEMARCH_REAL float
#endif

namespace pemarch {

using Real = PEMARCH_REAL;
using Complex = std::complex<Real>;

// Limits of the arrays.
inline constexpr int mz = 12001;         // depth grid points
inline constexpr int mp = 6;             // rational terms
inline constexpr int mr = 24001;         // bathymetry records, the terminating record included
inline constexpr int max_elem = 100;     // array elements
inline constexpr int max_heading = 360;  // array headings

// How the march is discretised beyond what the input file says.  The
// defaults are the rational step and the seafloor cell of the input alone.
enum class SeafloorRule {
  midpoint,  // the seafloor halfway between the last water point and the next
  exact,     // the seafloor at its interpolated depth inside its cell
};
struct MarchScheme {
  double rotation_deg = 0;  // rational step rotated by this angle, no constraints; 0: not rotated
  SeafloorRule seafloor = SeafloorRule::midpoint;
};

// Depth grid, range stepping, the rational approximation's size and the
// physical constants of the run.  Set by setup; the driver advances range_now
// and, in the array phase, overwrites dr.
struct Grid {
  int run_mode = 0;       // 1 line and grid output, 2 array as text, 3 array to the archive
  int n_depth = 0;        // grid points 1..n_depth+2 are in use; 1 and n_depth+2 are boundaries
  Real depth_step = 0;    // m
  int np = 0;             // rational terms in use, 1..mp
  int n_stab = 0;         // stability constraints of the rational approximation
  Real dr = 0;            // range step, m
  Real range_max = 0;     // m
  Real range_now = 0;     // range at which the field stands, m
  Real src_depth = 0;     // m
  Real c_ref = 0;         // reference sound speed, m/s
  Real k_ref = 0;         // reference wavenumber, rad/m
  Real ang_freq = 0;      // rad/s
  Real pi = 0;            // 3.14159274, the single-precision pi
  Real atten_factor = 0;  // dB per wavelength to relative imaginary wavenumber
  Real tiny = 0;          // 1e-20, guards the logarithms of the transmission loss
  Complex imag_unit{};    // (0, 1)
  MarchScheme scheme;     // rotation and seafloor rule, from the command line
};

// The receiver and the decimation of the field output (run mode 1).
struct Receiver {
  int rcv_index = 0;     // grid point at or just above the receiver
  Real rcv_frac = 0;     // position between rcv_index and rcv_index+1, 0 <= frac < 1
  int range_decim = 0;   // a field record every range_decim outputs
  int depth_decim = 0;   // every depth_decim-th grid point in a field record
  int n_plot_depth = 0;  // deepest grid index a field record may sample
  int n_grid_out = 0;    // samples per field record
  int step_count = 0;    // outputs since the last field record
  // Work space of one field record, as written: single-precision complex.
  Column<std::complex<float>> grid_samples{mz};
};

// The track: bathymetry along it and the ranges at which the environment changes.
struct Track {
  Column<Real> bath_range{mr};  // m; the last point stands at 2 x range_max
  Column<Real> bath_depth{mr};  // m
  int bath_index = 0;           // segment bath_index..bath_index+1 holds the seafloor
  int bottom_index = 0;         // last water point of the grid, within 2..n_depth
  Real next_profile_range = 0;  // range at which the next profile block applies, m
  Real stab_range = 0;          // range from which the stability constraints are dropped, m
};

// Depth profiles of the current environment block and the medium terms derived
// from them.  The bottom arrays are indexed from the seafloor: entry j belongs
// to grid point bottom_index + j.
struct Medium {
  Column<Real> c_water{mz};               // m/s
  Column<Real> c_bottom{mz};              // m/s
  Column<Real> rho_bottom{mz};            // relative to water
  Column<Real> attn_bottom{mz};           // dB per wavelength
  Column<Real> scale_water{mz};           // sqrt(c_water / c_ref)
  Column<Real> scale_bottom{mz};          // sqrt(rho_bottom x c_bottom / c_ref)
  Column<Real> wavenum_sq_water{mz};      // (ang_freq / c_water)^2 - k_ref^2
  Column<Complex> wavenum_sq_bottom{mz};  // complex bottom wavenumber squared - k_ref^2
  // Seafloor depth the bottom profiles hang from, m: at the middle of the
  // coming step, set with the track's bottom_index; the exact seafloor rule
  // places the seafloor there inside its cell.
  Real floor_depth = 0;
};

// The tridiagonal operators of every rational term and the point coefficients
// they are assembled from.  After build_operators the matrices hold the
// normalised elimination form that march_step applies.
struct Operators {
  Column<Complex> wavenum_sq{mz};  // k^2 - k_ref^2 on the grid
  Column<Real> dens_fac1{mz};      // outer factor of the depth operator
  Column<Real> dens_fac2{mz};      // inner (flux) coefficient, 1/density
  Column<Real> dens_fac3{mz};      // field scale: pressure = dens_fac3 x field
  TermMatrix<Complex> lhs_lower{mz, mp}, lhs_diag{mz, mp}, lhs_upper{mz, mp};
  TermMatrix<Complex> rhs_lower{mz, mp}, rhs_diag{mz, mp}, rhs_upper{mz, mp};
  // Under the exact seafloor: both matrices of rows kept_from..n_depth+1 as
  // assembled before the elimination's division, kept by the main march's
  // seafloor rebuilds (src/march/operators.cpp) for the moves of the seafloor
  // within its cell, which change four rows; for kept_terms terms (0: none
  // kept, as after every other build).  Sized by the first such rebuild.
  std::vector<double> kept_rows;
  int kept_terms = 0;
  int kept_from = 0;
};

// Coefficients of the rational terms: term l is (1 + pade_num(l) X) / (1 + pade_den(l) X).
struct PadeTerms {
  Column<Complex> pade_num{mp};
  Column<Complex> pade_den{mp};
};

// The marched field and the march step's work vector.
struct Field {
  Column<Complex> field{mz};
  Column<Complex> field_work{mz};
};

// The results archive's header block, kept from one archive call to the next,
// and the notes about the archive that a run gives once.
struct ArchiveHeader {
  std::array<float, 20> entries{};  // entry e (1..20) is entries[e - 1]
  bool told_element_count = false;  // the archive was made for another element count
  bool told_cell_edge = false;      // a value lies within rounding of a cell edge
  bool told_passed_over = false;    // the archive exists but cannot be written
  // Each archive file is looked at once, before the run's first write into
  // it; a torn one takes nothing from the run.
  enum class FileCheck : unsigned char { not_yet, whole, torn };
  FileCheck archive_check = FileCheck::not_yet, fallback_check = FileCheck::not_yet;
};

// The line array and its headings (run modes 2 and 3), with the field saved
// at the end of the main march that every heading starts from.  Only the
// field is saved: every element step rebuilds the matrices of its terms
// before it reads them, and the march step writes its work vector first.
struct ArrayPhase {
  int n_elem = 0;
  int n_heading = 0;
  Column<Real> elem_offset{max_elem};     // km along the array line
  Column<Real> heading_deg{max_heading};  // degrees
  Column<Real> elem_range{max_elem};      // m from the source, current heading
  Column<Complex> elem_pressure{max_elem};
  Column<Complex> saved_field{mz};
  ArchiveHeader archive_header;
};

struct ModelState {
  Grid grid;
  Receiver receiver;
  Track track;
  Medium medium;
  Operators operators;
  PadeTerms pade;
  Field field;
  ArrayPhase array;
};

}  // namespace pemarch
