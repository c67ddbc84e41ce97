// Placeholder: replaced by the medium coefficients.
#include "env/environment.h"
#include "io/free_format.h"

namespace pemarch {

void read_medium(InputUnit& input, const Grid& grid, Real& next_profile_range, Medium& medium) {
  read_depth_profile(input, grid.n_depth, grid.depth_step, medium.c_water);
  read_depth_profile(input, grid.n_depth, grid.depth_step, medium.c_bottom);
  read_depth_profile(input, grid.n_depth, grid.depth_step, medium.rho_bottom);
  read_depth_profile(input, grid.n_depth, grid.depth_step, medium.attn_bottom);
  next_profile_range = 2 * grid.range_max;
  read_list_or_end(input, {item(next_profile_range)});
  for (int i = 1; i <= grid.n_depth + 2; ++i) {
    medium.scale_water(i) = 1;
    medium.scale_bottom(i) = 1;
  }
}

}  // namespace pemarch
