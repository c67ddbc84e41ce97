// The depth-profile reader: one list of (depth, value) records from unit 1
// onto the depth grid, with gaps filled by linear interpolation.
#include <cstdio>
#include <string>

#include "env/environment.h"
#include "io/messages.h"
#include "io/read_log.h"
#include "io/run_end.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

// Stores a point only where the array has an entry for it.
void store(Column<Real>& values, int i, Real v) {
  if (i >= 1 && i <= values.extent()) values(i) = v;
}

}  // namespace

void read_depth_profile(InputUnit& input, int n_depth, Real depth_step, Column<Real>& values) {
  const int extent = values.extent();
  const int bottom = n_depth + 2;

  // A negative entry marks a grid point that has no value yet.
  for (int i = 1; i <= bottom; ++i) values(i) = -1;

  // The first point also sets the surface, so the profile is constant above it;
  // its depth never ends the profile.
  Real z = 0, v = 0;
  read_list(input, {item(z), item(v)});
  values(1) = v;
  int previous = profile_point_index(z, depth_step, extent);
  store(values, previous, v);
  Real last_value = v;
  long last_line = input.line_number();

  // Further points up to the first negative depth.  A point that falls on the
  // grid point of the one before it moves one point down, so that two points
  // closer than a step both find a grid point.  `previous` is the index a point
  // was given, whether or not it lay inside the array.
  for (;;) {
    read_list(input, {item(z), item(v)});
    if (z < 0) break;
    int i = profile_point_index(z, depth_step, extent);
    if (i == previous) i = previous + 1;
    store(values, i, v);
    previous = i;
    last_value = v;
    last_line = input.line_number();
  }

  // The deepest grid point takes the last value, so the fill below always ends
  // on a set point; a negative last value would leave the bottom of the grid
  // without one.
  if (last_value < 0) {
    MessagePlace place;  // for the run report: the point's line and profile
    place.line = last_line;
    if (input.log != nullptr) {
      place.record = input.log->reading;
      place.block = input.log->block;
    }
    place.item = 2;
    char value[32];
    std::snprintf(value, sizeof value, "%g", static_cast<double>(last_value));
    place.value = value;
    refuse(MessageId::negative_last_profile_value, place, {static_cast<float>(last_value)});
  }
  if (bottom < 1) return;
  values(bottom) = last_value;

  // Linear fill between consecutive set points, in double precision.  Entry 1
  // is the first anchor whatever its value; an entry that is not a number
  // counts as set.
  int j = 1;
  while (j < bottom) {
    int i = j + 1;
    while (values(i) < 0) ++i;
    const double from = values(j);
    const double to = values(i);
    for (int k = j + 1; k < i; ++k) {
      values(k) = static_cast<Real>(from + (to - from) * (k - j) / (i - j));
    }
    j = i;
  }
}

}  // namespace pemarch
