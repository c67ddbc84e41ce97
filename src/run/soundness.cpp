// Whether the march stays sound, told on the console: the growth the rational
// step may give the field over the steps it is used for (at setup), the
// precision that auto chose, and the growth of the field along the march.
// None of them changes a file.  The array phase's own checks are in
// array_soundness.cpp.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/precision.h"
#include "io/messages.h"
#include "io/run_end.h"
#include "run/run.h"
#include "state/grid_rules.h"

namespace pemarch {

namespace {

// Both values go through as doubles, so a pattern holds at most two conversions, each for a
// double. With a one-value pattern, b is passed but ignored. Text beyond 159 characters is cut
// off.
std::string format(const char* pattern, double a, double b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// The rational step's make: its constraints, or its rotation (which has none).
std::string constraints_text(int n_stab, double rotation_deg = 0) {
  if (rotation_deg != 0) return "rotated by " + format("%g", rotation_deg) + " degrees";
  if (n_stab == 0) return "no constraints";
  return std::to_string(n_stab) + (n_stab == 1 ? " constraint" : " constraints");
}

std::string steps_text(double steps, double dr) {
  return format("%.0f", steps) + (steps == 1 ? " step of " : " steps of ") + format("%g", dr) +
         " m";
}

// Where the coefficients' worst point X lies: a wave travelling at an angle
// to the horizontal at the reference speed, cos(angle) = sqrt(1 + Re X),
// for -1 <= Re X <= 0; an evanescent one below; one slower than the
// reference speed above.
std::string wave_at(cdouble x) {
  if (x.real() < -1) return "evanescent";
  if (x.real() > 0) return "a wave slower than c_ref";
  const double angle = std::acos(std::sqrt(1 + x.real())) * 180 / 3.14159265358979323846;
  return format("a wave at %.1f degrees", angle);
}

}  // namespace

std::string complex_text(cdouble x) {
  if (x.imag() == 0) return format("%.4g", x.real());
  return format("%.4g%+.4gi", x.real(), x.imag());
}

std::string growth_detail(const StepGrowth& g) {
  return "|R| - 1 = " + format("%.4g", g.worst.max_modulus - 1) +
         " at X = " + complex_text(g.worst.at) + ", " + wave_at(g.worst.at) + "; " + g.coefficients;
}

StepGrowth coefficient_growth(int np, const PadeTerms& pade, const SpectrumBox& box, double steps) {
  StepGrowth g;
  g.worst = rational_amplification(np, pade, box);
  g.steps = steps;
  g.pole = std::isinf(g.worst.max_modulus);
  // |R| >= 1 at X = 0, which the box holds: G is never negative.
  g.growth_db = g.pole ? HUGE_VAL : steps * 20 * std::log10(g.worst.max_modulus);
  return g;
}

StepAmplification step_amplification(const ModelState& state) {
  const Grid& grid = state.grid;
  HeldTraps held;
  StepAmplification step;
  const SpectrumBox box = spectrum_box(grid, state.medium);
  // The main march's steps: dr from range dr on, the constraints up to
  // stab_range (where the range update drops them) and none beyond.
  const RangeSum sum = march_range_sum(grid.dr, grid.range_max);
  const double end = sum.end ? double(*sum.end) : double(grid.range_max);
  const double steps = std::max(1.0, std::round((end - grid.dr) / grid.dr));
  // A rotated step has no constraints to drop.
  const bool drops =
      grid.n_stab > 0 && grid.scheme.rotation_deg == 0 && state.track.stab_range < grid.range_max;
  const double constrained =
      drops
          ? std::clamp(std::ceil((double(state.track.stab_range) - grid.dr) / grid.dr), 0.0, steps)
          : steps;
  StepGrowth with = coefficient_growth(grid.np, state.pade, box, constrained);
  with.used_for = steps_text(constrained, grid.dr);
  with.coefficients = "np " + std::to_string(grid.np) + ", " +
                      constraints_text(grid.n_stab, grid.scheme.rotation_deg);
  if (constrained > 0) step.sets.push_back(with);
  if (drops && steps > constrained) {
    try {
      PadeTerms free;
      pade_coefficients(grid.np, 0, grid.scheme.rotation_deg, RationalKind::propagator, grid.k_ref,
                        grid.dr, free);
      StepGrowth without = coefficient_growth(grid.np, free, box, steps - constrained);
      without.used_for = steps_text(steps - constrained, grid.dr) + " from " +
                         format("%g", state.track.stab_range) + " m on";
      without.coefficients = "np " + std::to_string(grid.np) + ", " + constraints_text(0);
      step.sets.push_back(without);
    } catch (const RunStop&) {
    }
  }
  return step;
}

void announce_precision(double auto_bound, double limit, Units& units) {
  if (!(auto_bound >= 0)) return;
  say(units, MessageId::precision_double, {bound_text(auto_bound, limit)});
}

void start_growth_watch(const Grid& grid, Real src_depth, GrowthWatch& watch) {
  // The source's two carrying points (self_starter.cpp): a share on the
  // surface point, or on the deepest, is a boundary value that the march
  // keeps and that feeds the field at every step, so the field's size is no
  // measure of the march.
  const double q = double(src_depth) / double(grid.depth_step) + 1.0;
  const bool on_surface = q >= 1 && q < 2;
  const bool on_bottom = q > grid.n_depth + 1;
  watch.judged = !on_surface && !on_bottom;
}

void guard_growth(GrowthWatch& watch, const ModelState& state, Units& units) {
  guard_growth(watch, state.grid, state.medium, state.field, units);
}

void guard_growth(GrowthWatch& watch, const Grid& grid, const Medium& medium, const Field& field,
                  Units& units) {
  const double size = field_size(grid.n_depth, grid.depth_step, field);
  if (!watch.judged) return;
  const std::optional<double> rise = watch_growth(watch, size);
  if (!rise) return;
  // A negative attenuation is a gain: it, not the march, grows the field.
  double gain = 0;
  for (int j = 1; j <= grid.n_depth + 2; ++j) gain = std::min<double>(gain, medium.attn_bottom(j));
  std::string advice;
  if (gain < 0) {
    advice = "The bottom attenuation is negative (" + format("%g", gain) +
             " dB per wavelength): a gain, which grows the field.";
  } else {
    const bool single = sizeof(Real) == sizeof(float);
    advice = std::string("The march amplifies: try ") + (single ? "--precision double, " : "") +
             "larger steps, or np 6 with 1 constraint.";
  }
  say(units, MessageId::field_grew,
      {format("%.1f", *rise), format("%.1f", grid.range_now), advice});
}

}  // namespace pemarch
