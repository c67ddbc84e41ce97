// The depth operator of an input deck as the program builds it, for the
// study of its discrete modes (tools/reference/discrete_modes.py).
//
// Runs the program's setup on the deck (unit 1, as the program reads it) in
// the double-precision engine, with the seafloor rule given, and prints the
// rows of k_ref^2 X (the operator_row of build_operators, or the rows across
// an exact seafloor), the mass weights they pair with and the scale factor
// of every grid point (pressure = dens_fac3 x u):
//
//   operator_rows DECK midpoint|exact
//
// First line: n_depth depth_step k_ref m_off m_diag bottom_index floor_depth
// rho_bottom(1) scale_water(bottom_index) scale_bottom(1); then one line per
// row k = 2..n_depth+1:
//   k  lower.re lower.im  diag.re diag.im  upper.re upper.im  dens_fac3(k)
// then one line per grid point i = 1..n_depth+2, the point coefficients as
// the rebuild made them:
//   i  wavenum_sq.re wavenum_sq.im  dens_fac1 dens_fac2 dens_fac3
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/run_end.h"
#include "io/units.h"
#include "march/march.h"
#include "run/run.h"

namespace pemarch {
namespace {

int print_rows(const char* deck, const char* rule) {
  auto state = std::make_unique<ModelState>();
  if (std::strcmp(rule, "exact") == 0) {
    state->grid.scheme.seafloor = SeafloorRule::exact;
  } else if (std::strcmp(rule, "midpoint") != 0) {
    std::fprintf(stderr, "operator_rows: the seafloor rule is midpoint or exact, not %s\n", rule);
    return 2;
  }
  setenv("FORT1", deck, 1);
  {
    Units units;
    setup_model(*state, units);
    units.close_all();
  }
  const Grid& grid = state->grid;
  FrozenOperator frozen;
  freeze_operator(grid, state->track.bottom_index, state->medium, state->operators, frozen);
  const Medium& medium = state->medium;
  const int bottom = state->track.bottom_index;
  std::printf("%d %.17g %.17g %.17g %.17g %d %.17g %.17g %.17g %.17g\n", grid.n_depth,
              double(grid.depth_step), double(grid.k_ref), double(frozen.m_off),
              double(frozen.m_diag), bottom, double(medium.floor_depth),
              double(medium.rho_bottom(1)), double(medium.scale_water(bottom)),
              double(medium.scale_bottom(1)));
  for (int k = 2; k <= grid.n_depth + 1; ++k) {
    const double* r = frozen.rows.data() + 6 * (k - 1);
    std::printf("%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", k, r[0], r[1], r[2], r[3], r[4],
                r[5], double(state->operators.dens_fac3(k)));
  }
  const Operators& ops = state->operators;
  for (int i = 1; i <= grid.n_depth + 2; ++i)
    std::printf("%d %.17g %.17g %.17g %.17g %.17g\n", i, double(ops.wavenum_sq(i).real()),
                double(ops.wavenum_sq(i).imag()), double(ops.dens_fac1(i)),
                double(ops.dens_fac2(i)), double(ops.dens_fac3(i)));
  return 0;
}

}  // namespace
}  // namespace pemarch

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: operator_rows DECK midpoint|exact\n");
    return 2;
  }
  return pemarch::print_rows(argv[1], argv[2]);
}
