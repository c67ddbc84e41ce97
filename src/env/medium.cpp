// The medium coefficients: one profile block from unit 1 and the wavenumber
// and scale terms of water and bottom derived from it.
#include <cmath>

#include "env/environment.h"
#include "io/free_format.h"
#include "io/read_log.h"

namespace pemarch {

void read_medium(InputUnit& input, const Grid& grid, Real& next_profile_range, Medium& medium) {
  note_reading(input, InputRecord::water_speed);
  read_depth_profile(input, grid.n_depth, grid.depth_step, medium.c_water);
  note_reading(input, InputRecord::bottom_speed);
  read_depth_profile(input, grid.n_depth, grid.depth_step, medium.c_bottom);
  note_reading(input, InputRecord::bottom_density);
  read_depth_profile(input, grid.n_depth, grid.depth_step, medium.rho_bottom);
  note_reading(input, InputRecord::bottom_attenuation);
  read_depth_profile(input, grid.n_depth, grid.depth_step, medium.attn_bottom);

  // The last block of the file has no range record: it then holds to the end
  // of the march, which never reaches twice the maximum range.
  next_profile_range = 2 * grid.range_max;
  note_reading(input, InputRecord::next_block_range);
  read_list_or_end(input, {item(next_profile_range)});

  // Products and sums in double precision, results stored in the state's
  // precision.  The local wavenumber omega / c is rounded to that precision
  // first, as k_ref is, so that a sound speed equal to c_ref gives a term of
  // exactly zero.
  const double omega = grid.ang_freq;
  const double k_ref_sq = static_cast<double>(grid.k_ref) * grid.k_ref;
  const double c_ref = grid.c_ref;
  const double unit_re = grid.imag_unit.real();
  const double unit_im = grid.imag_unit.imag();
  for (int i = 1; i <= grid.n_depth + 2; ++i) {
    const double c_water = medium.c_water(i);
    const double k_water = static_cast<Real>(omega / c_water);
    medium.wavenum_sq_water(i) = static_cast<Real>(k_water * k_water - k_ref_sq);

    // Bottom wavenumber k (1 + i g): the attenuation in dB per wavelength
    // turned into a relative imaginary part g.
    const double c_bottom = medium.c_bottom(i);
    const double k_bottom = static_cast<Real>(omega / c_bottom);
    const double loss = static_cast<double>(grid.atten_factor) * medium.attn_bottom(i);
    const double kb_re = (1 + unit_re * loss) * k_bottom;
    const double kb_im = unit_im * loss * k_bottom;
    medium.wavenum_sq_bottom(i) =
        Complex(static_cast<Real>(kb_re * kb_re - k_ref_sq - kb_im * kb_im),
                static_cast<Real>(2 * kb_re * kb_im));

    medium.scale_water(i) = static_cast<Real>(std::sqrt(c_water / c_ref));
    medium.scale_bottom(i) =
        static_cast<Real>(std::sqrt(static_cast<double>(medium.rho_bottom(i)) * c_bottom / c_ref));
  }
}

}  // namespace pemarch
