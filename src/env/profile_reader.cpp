// Placeholder: replaced by the depth-profile reader.
#include "env/environment.h"
#include "io/free_format.h"

namespace pemarch {

void read_depth_profile(InputUnit& input, int n_depth, Real depth_step, Column<Real>& values) {
  (void)depth_step;
  Real depth = 0, value = 0;
  do {
    read_list(input, {item(depth), item(value)});
  } while (depth >= 0);
  for (int i = 1; i <= n_depth + 2; ++i) values(i) = value;
}

}  // namespace pemarch
