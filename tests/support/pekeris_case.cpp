// Test helper: the Pekeris validation case and its comparison with the exact solution.
#include "support/pekeris_case.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pemarch::testing {

// Builds the input for the Pekeris validation run and scores the resulting curve against the mode
// sum. The deck spells out depths, speeds and frequency as text, while the comparison takes them
// from pekeris_guide and its own constants, so a change to one must be made in the other.
InputDeck pekeris_deck(double depth_step, double dr, int np) {
  InputDeck deck;
  deck.title = "Pekeris waveguide, 150 Hz";
  deck.source = "150.0 20.0 45.0 1";
  deck.range = "8000.0 " + std::to_string(dr) + " 1000000";
  char depth[64];
  std::snprintf(depth, sizeof depth, "260.0 %.9f 1 0.0", depth_step);
  deck.depth = depth;
  deck.rational = "1500.0 " + std::to_string(np) + " 1 " + std::to_string(dr);
  deck.bathymetry = {"0.0 60.0", "-1 0"};
  ProfileBlock block;
  block.water = {"0.0 1500.0"};
  block.bottom_speed = {"0.0 1650.0"};
  block.bottom_density = {"0.0 1.7"};
  block.bottom_attenuation = {"0.0 0.3", "100.0 0.3", "195.0 20.0"};
  deck.blocks = {block};
  return deck;
}

Comparison compare_with_exact(const TlCurve& run, const PekerisModes& modes) {
  constexpr double source_depth = 20, receiver_depth = 45;
  std::vector<double> exact(run.range.size());
  for (std::size_t i = 0; i < run.range.size(); ++i)
    exact[i] = pekeris_tl(pekeris_guide, modes, source_depth, receiver_depth, run.range[i]);
  std::vector<double> abs_diff, diff;
  for (std::size_t i = 0; i < run.range.size(); ++i) {
    if (run.range[i] < 20 * pekeris_guide.water_depth) continue;
    double intensity = 0;
    int count = 0;
    for (std::size_t j = 0; j < run.range.size(); ++j) {
      if (std::abs(run.range[j] - run.range[i]) > 200) continue;
      // Intensities are averaged, not decibels: losses of 60 and 80 dB average to about 63, not
      // 70. Point i falls in its own window, so count is at least 1.
      intensity += std::pow(10.0, -exact[j] / 10);
      ++count;
    }
    double smoothed = -10 * std::log10(intensity / count);
    if (exact[i] > smoothed + 6) continue;
    diff.push_back(run.tl[i] - exact[i]);
    abs_diff.push_back(std::abs(run.tl[i] - exact[i]));
  }
  // No compared range gives zeros that look like perfect agreement; only points = 0 tells them
  // apart.
  if (abs_diff.empty()) return {0, 0, 0};
  std::sort(abs_diff.begin(), abs_diff.end());
  std::sort(diff.begin(), diff.end());
  // Integer division keeps both indices in bounds: 10 values give index 9 for p90 and 5 for the
  // median.
  return {abs_diff[abs_diff.size() * 9 / 10], diff[diff.size() / 2], abs_diff.size()};
}

}  // namespace pemarch::testing
