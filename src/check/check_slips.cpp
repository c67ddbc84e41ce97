// The input check's warnings about slips of units and digits, and about
// lists that go backwards: values no medium has, a negative attenuation kept,
// a seafloor that leaves the grid no bottom, an array of kilometres of
// offsets, no headings.  Each names the record the slip is made in, with
// what was probably meant.
#include <algorithm>
#include <cmath>
#include <string>

#include "check/check_parts.h"
#include "state/grid_rules.h"

namespace pemarch::check {

namespace {

using enum MessageId;

// Findings of one kind about single records shown before they are counted.
constexpr int shown_per_kind = 3;
// A line array longer than this (km) looks like offsets in metres.
constexpr double max_plausible_array_km = 10;

// Values no medium of the ocean has: outside them a value is a slip of units
// or of digits.  Water: fresh to warm salt water with margin; the seafloor:
// soft mud to basalt; density relative to water: gassy mud to rock.
struct Plausible {
  double low, high;
};
constexpr Plausible water_speeds{1300, 1800};   // m/s
constexpr Plausible bottom_speeds{1000, 7000};  // m/s
constexpr Plausible densities{0.5, 5};          // relative to water

bool within(double v, Plausible range) { return v >= range.low && v <= range.high; }

}  // namespace

// A seafloor within the march that leaves the grid no bottom below it.
void warn_seafloor_below_grid(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  int point = 0;
  for (const ReadStatement& s : in.log.statements) {
    if (s.record != InputRecord::bathymetry || s.values.size() < 2) continue;
    ++point;
    const double range = s.values[0], depth = s.values[1];
    if (range < 0) break;  // the terminating record
    if (range > grid.range_max && point > 1) break;
    if (trunc_to_int(depth / grid.depth_step + 1) < grid.n_depth) continue;
    out.push_back(finding(seafloor_below_grid, place_of(s, 2, show(depth)),
                          {statement_label(s), show(depth), show(range), show(grid_bottom(grid))}));
    return;
  }
}

// Bathymetry ranges and profile depths that go backwards.
void warn_backwards(const CheckedInput& in, Findings& out) {
  const ReadStatement* previous = nullptr;
  bool bathymetry_told = false;
  int profile_told = 0;
  for (const ReadStatement& s : in.log.statements) {
    const bool same_list =
        previous != nullptr && previous->record == s.record && previous->block == s.block;
    if (s.values.size() >= 2 && same_list) {
      const double before = previous->values[0], now = s.values[0];
      if (s.record == InputRecord::bathymetry && now >= 0 && now < before && !bathymetry_told) {
        bathymetry_told = true;
        out.push_back(finding(bathymetry_backwards, place_of(s, 1, show(now)),
                              {statement_label(s), show(now), show(before)}));
      }
      // A profile ends at its first negative depth after the first point.
      if (is_profile(s.record) && now >= 0 && before >= 0 && now < before &&
          profile_told < shown_per_kind) {
        ++profile_told;
        out.push_back(finding(profile_depths_backwards, place_of(s, 1, show(now)),
                              {statement_label(s), show(now), show(before)}));
      }
    }
    previous = &s;
  }
}

// A first value of a profile that no medium has, and a negative attenuation
// kept as a value; of environment block `block`, or of every block (0).
void warn_medium_values(const CheckedInput& in, int block, bool run_only, Findings& out) {
  int told[4] = {0, 0, 0, 0};
  const ReadStatement* previous = nullptr;
  for (const ReadStatement& s : in.log.statements) {
    const auto [first_point, ends] = profile_place(previous, s);
    previous = &s;
    if (!is_profile(s.record) || s.values.size() < 2 || ends) continue;
    if (block != 0 && s.block != block) continue;
    const double v = s.values[1];
    const int kind = static_cast<int>(s.record) - static_cast<int>(InputRecord::water_speed);
    if (told[kind] >= 1) continue;  // one finding per profile kind
    // A negative value marks a gap, but the first point's is kept.
    if (v < 0 && !first_point) continue;
    auto slip = [&](MessageId id, Plausible range, const std::string& hint) {
      if (v <= 0 || within(v, range)) return;
      ++told[kind];
      out.push_back(
          finding(id, place_of(s, 2, show(v)),
                  {statement_label(s), show(v), show(range.low), show(range.high), hint}));
    };
    auto speed_hint = [&](Plausible range) {
      if (within(v * 1000, range)) return std::string("; is it in km/s?");
      if (within(v / 10, range)) return "; a digit too many? " + show(v / 10);
      return std::string();
    };
    switch (s.record) {
      case InputRecord::water_speed:
        slip(water_speed_implausible, water_speeds, speed_hint(water_speeds));
        break;
      case InputRecord::bottom_speed:
        slip(bottom_speed_implausible, bottom_speeds, speed_hint(bottom_speeds));
        break;
      case InputRecord::bottom_density: {
        std::string hint;
        if (within(v / 1000, densities))
          hint = "; in kg/m3? " + show(v) + " kg/m3 is " + show(v / 1000);
        else if (within(v / 10, densities))
          hint = "; a decimal point lost? " + show(v / 10);
        slip(density_implausible, densities, hint);
        break;
      }
      case InputRecord::bottom_attenuation:
        if (!run_only && v < 0) {
          ++told[kind];
          out.push_back(finding(attenuation_negative, place_of(s, 2, show(v)),
                                {statement_label(s), show(v)}));
        }
        break;
      default:
        break;
    }
  }
}

void warn_medium(const CheckedInput& in, Findings& out) { warn_medium_values(in, 0, false, out); }

void warn_array(const CheckedInput& in, Findings& out) {
  const Grid& grid = in.state.grid;
  const ArrayPhase& array = in.state.array;
  if (grid.run_mode < 2) return;
  if (array.n_heading == 0) {
    const ReadStatement* line = in.log.find(InputRecord::heading_line);
    const std::string count =
        line != nullptr && line->values.size() >= 3 ? show(line->values[2]) : std::string("0");
    out.push_back(finding(
        no_headings, place_of(in.log, InputRecord::heading_line, 3, count),
        {record_label(in.log, InputRecord::heading_line), count, std::to_string(grid.run_mode)}));
  }
  double length = 0;
  for (int l = 2; l <= array.n_elem; ++l)
    length = std::max(length, std::fabs(double(array.elem_offset(l)) - array.elem_offset(1)));
  if (length > max_plausible_array_km) {
    out.push_back(finding(offsets_in_metres,
                          place_of(in.log, InputRecord::element_line, 2, show(length)),
                          {record_label(in.log, InputRecord::element_line), show(length)}));
  }
}

}  // namespace pemarch::check
