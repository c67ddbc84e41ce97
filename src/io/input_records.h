// The records of the input file, as the reader and the messages name them.
#pragma once

#include <string_view>

namespace pemarch {

// The records of the input file, in the order they are read.
enum class InputRecord {
  unnamed,
  title,
  source_line,
  range_line,
  depth_line,
  rational_line,
  element_line,
  element_offset,
  heading_line,
  heading,
  bathymetry,
  water_speed,
  bottom_speed,
  bottom_density,
  bottom_attenuation,
  next_block_range,
};

// "range line", "bathymetry point", "water sound speed profile", ...
std::string_view input_record_name(InputRecord record);
// "range_line", "bathymetry", "water_speed", ...: the key of the run report.
std::string_view input_record_key(InputRecord record);

// True for the four profiles of an environment block.
inline bool is_profile(InputRecord record) {
  return record >= InputRecord::water_speed && record <= InputRecord::bottom_attenuation;
}

}  // namespace pemarch
