// Test helper: an input file assembled from its records, with defaults for a
// small, quick range-independent case that tests override record by record.
#pragma once

#include <string>
#include <vector>

namespace pemarch::testing {

// One environment block: four profiles, each a list of "depth value" records
// ended by a record with a negative depth, then the start range of the next
// block (left out for the last block).
struct ProfileBlock {
  std::vector<std::string> water{"0 1500"};
  std::vector<std::string> bottom_speed{"0 1700"};
  std::vector<std::string> bottom_density{"0 1.5"};
  std::vector<std::string> bottom_attenuation{"0 0.5"};
  std::string next_range;  // empty: no range record
};

struct InputDeck {
  std::string title = "test case";
  std::string source = "100.0 20.0 30.0";     // freq, src_depth, rcv_depth [, run_mode]
  std::string range = "500.0 50.0 1";         // range_max, dr, range_decim
  std::string depth = "150.0 1.0 10 100.0";   // depth_max, depth_step, depth_decim, depth_plot
  std::string rational = "1500.0 2 1 100.0";  // c_ref, np, n_stab, stab_range
  std::vector<std::string> elements;          // record 6 and 6a (run modes 2, 3)
  std::vector<std::string> headings;          // record 7 and 7a
  std::vector<std::string> bathymetry{"0 100", "-1 0"};
  std::vector<ProfileBlock> blocks{ProfileBlock{}};

  std::string text() const {
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\n"; };
    auto profile = [&](const std::vector<std::string>& points) {
      for (const auto& p : points) line(p);
      line("-1 0");
    };
    line(title);
    line(source);
    line(range);
    line(depth);
    line(rational);
    for (const auto& e : elements) line(e);
    for (const auto& h : headings) line(h);
    for (const auto& b : bathymetry) line(b);
    for (const auto& block : blocks) {
      profile(block.water);
      profile(block.bottom_speed);
      profile(block.bottom_density);
      profile(block.bottom_attenuation);
      if (!block.next_range.empty()) line(block.next_range);
    }
    return t;
  }
};

}  // namespace pemarch::testing
