// A cheap measure of the field's size, and the watch that tells when it has
// grown beyond what the physics allows.
//
// The size is the depth integral of |u|^2 over the interior grid points, u
// the marched field, which the operators scale so that pressure = dens_fac3 u
// with dens_fac3 = sqrt(rho c / c_ref): |u|^2 is |p|^2 / (rho c) up to a
// constant, and its integral is the energy flux of the one-way field through
// a vertical line, without the cylindrical spreading.  A one-way field can
// only lose flux, into attenuation, the absorbing layer and the steep angles
// the grid bottom takes: after the start its size does not rise above its
// value at the first output range (0 dB in every flat and sloping case of the
// precision study marched in double precision).  A field that does rise is
// one whose march amplifies: rounding in the float operators on fine grids, or
// a rational step with |R| > 1.
//
// The program runs with the overflow and division traps on, so nothing here
// divides, or takes the logarithm of zero, or squares a double that could
// overflow.
#include <cmath>
#include <type_traits>

#include "output/output.h"

namespace pemarch {

double field_size(int n_depth, Real depth_step, const Field& field) {
  const Complex* u = field.field.data();  // u[i] is grid point i + 1
  if constexpr (std::is_same_v<Real, float>) {
    // Squares of floats cannot overflow a double.  Four partial sums, so that
    // the additions do not wait on one another: the pass costs a fraction of
    // a march step.
    double sum[4] = {0, 0, 0, 0};
    int i = 1;
    for (; i + 3 <= n_depth; i += 4) {
      for (int j = 0; j < 4; ++j) {
        const double re = u[i + j].real(), im = u[i + j].imag();
        sum[j] += re * re + im * im;
      }
    }
    for (; i <= n_depth; ++i) {
      const double re = u[i].real(), im = u[i].imag();
      sum[0] += re * re + im * im;
    }
    return ((sum[0] + sum[1]) + (sum[2] + sum[3])) * double(depth_step);
  } else {
    // A double state may hold values whose squares overflow: scaled by the
    // largest magnitude first.
    double largest = 0;
    for (int i = 1; i <= n_depth; ++i)
      largest = std::fmax(largest, std::fmax(std::fabs(u[i].real()), std::fabs(u[i].imag())));
    const double scale = largest > 1e150 ? 1 / largest : 1;
    double sum = 0;
    for (int i = 1; i <= n_depth; ++i) {
      const double re = u[i].real() * scale, im = u[i].imag() * scale;
      sum += re * re + im * im;
    }
    // The size is reported in decibels by the watch: its logarithm is what
    // matters, so a size beyond the double range saturates.
    if (scale == 1) return sum * double(depth_step);
    const double log_size = std::log10(sum * double(depth_step)) + 2 * std::log10(largest);
    return log_size < 300 ? std::pow(10.0, log_size) : HUGE_VAL;
  }
}

std::optional<double> watch_growth(GrowthWatch& watch, double size) {
  // The first positive size is the reference.
  if (!(watch.reference > 0)) {
    if (size > 0 && std::isfinite(size)) watch.reference = size;
    return std::nullopt;
  }
  double growth_db = -HUGE_VAL;
  if (!std::isfinite(size))
    growth_db = HUGE_VAL;  // not a finite size: grown beyond any limit
  else if (size > 0)
    growth_db = 10 * (std::log10(size) - std::log10(watch.reference));
  if (growth_db > watch.largest_db) watch.largest_db = growth_db;
  if (watch.warned || !(growth_db > growth_limit_db)) return std::nullopt;
  watch.warned = true;
  return growth_db;
}

}  // namespace pemarch
