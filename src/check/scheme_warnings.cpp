// The input check's findings about the march's scheme: a rotation that
// grows steep waves, and the remedies --rotation and --seafloor exact where
// the default scheme costs accuracy: constraints kept on a short step, a flat
// seafloor far from its cell's midpoint, a large density step across it.
// Each prints the figure that decides.
#include <cmath>
#include <complex>
#include <string>

#include "check/check_parts.h"
#include "rational/rational.h"
#include "state/grid_rules.h"

namespace pemarch::check {

namespace {

// Above this rotation the rotated step grows steep waves slightly (2.4 to
// 2.7 dB over 4 km of the wedge at 60 degrees, 24 to 27 dB at 90).
constexpr double max_useful_rotation = 45;
// A constrained step leaves a wave at this X, just past the evanescent edge...
constexpr double evanescent_probe = -1.1;
// ...with more than this amplitude after a kilometre: what the moving
// seafloor scatters there lingers (the wedge: 1.7e-11 with dr 5 m, 0.18
// with dr 0.5 m, where refining makes the result worse).
constexpr double lingering_amplitude = 1e-3;
// A flat seafloor off its cell's midpoint by d makes the water d too deep or
// too shallow, and shifts the phase of the steepest trapped mode by about
// r (k_w^2 - k_b^2) / k_b x d / H over the range r.  Above this many radians
// at range_max the TL is off by a dB or more: the Pekeris guide on dz 0.1 m
// (0.79 rad) by 1.29 dB (90th percentile), while the thermocline on dz
// 0.5 m (0.41 rad) is off by 0.36 dB and the array example (0.27 rad) less.
constexpr double midpoint_phase_error = 0.6;
// The midpoint rule's mean of 1/rho across the seafloor against the series
// mean: off by more than this fraction (density 2.5: 22 %; the Pekeris
// bottom's 1.7: 7 %).
constexpr double flux_mean_error = 0.1;

bool flat_track(const CheckedInput& in) {
  const Track& track = in.state.track;
  for (int i = 2; i <= track.bath_range.extent(); ++i) {
    if (track.bath_range(i) < track.bath_range(i - 1)) break;
    if (track.bath_depth(i) != track.bath_depth(1)) return false;
    if (track.bath_range(i) >= in.state.grid.range_max) break;
  }
  return true;
}

void warn_steep_rotation(const CheckedInput& in, Findings& out) {
  const double rotation = in.state.grid.scheme.rotation_deg;
  if (!(rotation > max_useful_rotation)) return;
  out.push_back(finding(MessageId::steep_rotation, {}, {show(rotation)}));
}

void suggest_rotation(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  if (grid.scheme.rotation_deg != 0 || grid.n_stab <= 0 || flat_track(in)) return;
  if (in.state.track.stab_range < grid.range_max) return;  // dropped: nothing is damped anyway
  std::complex<double> r = 1;
  for (int l = 1; l <= grid.np; ++l)
    r *= (1.0 + std::complex<double>(in.state.pade.pade_num(l)) * evanescent_probe) /
         (1.0 + std::complex<double>(in.state.pade.pade_den(l)) * evanescent_probe);
  const double left = std::pow(std::abs(r), 1000.0 / grid.dr);
  if (!(left > lingering_amplitude)) return;
  out.push_back(
      finding(MessageId::rotation_suggested,
              place_of(in.log, InputRecord::rational_line, 3, std::to_string(grid.n_stab)),
              {record_label(in.log, InputRecord::rational_line), show(grid.dr), show(left, 2)}));
}

void suggest_exact_seafloor(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  if (grid.scheme.seafloor == SeafloorRule::exact) return;
  const double floor = in.state.track.bath_depth(1);
  const int n = in.state.track.bottom_index;
  const double midpoint = (n - 0.5) * grid.depth_step;
  const double offset = floor - midpoint;
  const double k_water = grid.ang_freq / double(in.state.medium.c_water(n));
  const double k_bottom = grid.ang_freq / double(in.state.medium.c_bottom(1));
  const double phase = double(grid.range_max) * (k_water * k_water - k_bottom * k_bottom) /
                       k_bottom * std::abs(offset) / floor;
  if (flat_track(in) && k_bottom < k_water && phase > midpoint_phase_error &&
      floor > grid.depth_step && n < grid.n_depth) {
    out.push_back(finding(
        MessageId::seafloor_off_midpoint, place_of(in.log, InputRecord::bathymetry, 2, show(floor)),
        {record_label(in.log, InputRecord::bathymetry), show(floor), show(std::abs(offset), 3),
         show(midpoint, 6), show(phase, 2), show(grid.range_max)}));
  }
  const double rho = in.state.medium.rho_bottom(1);
  const double error = (1 + rho) * (1 + rho) / (4 * rho) - 1;  // arithmetic / series mean - 1
  if (rho > 0 && error > flux_mean_error) {
    out.push_back(finding(
        MessageId::density_step_midpoint,
        place_of(in.log, InputRecord::bottom_density, 2, show(rho)),
        {record_label(in.log, InputRecord::bottom_density), show(rho), show(100 * error, 2)}));
  }
}

}  // namespace

void find_scheme_warnings(const CheckedInput& in, Findings& out) {
  warn_steep_rotation(in, out);
  suggest_rotation(in, out);
  suggest_exact_seafloor(in, out);
}

}  // namespace pemarch::check
