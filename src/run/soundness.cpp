// Whether the march stays sound, told on the console: the amplification of
// the rational step at setup, the precision that auto chose, and the growth
// of the field along the march.  None of them changes a file.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <string>

#include "io/messages.h"
#include "io/run_end.h"
#include "cli/precision.h"
#include "run/run.h"

namespace pemarch {

namespace {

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

}  // namespace

StepAmplification step_amplification(const ModelState& state) {
  const Grid& grid = state.grid;
  HeldTraps held;
  StepAmplification step;
  const SpectrumBox box = spectrum_box(grid, state.medium);
  step.constrained = rational_amplification(grid.np, state.pade, box);
  // A rotated step has no constraints to drop.
  if (grid.n_stab > 0 && grid.scheme.rotation_deg == 0 &&
      state.track.stab_range < grid.range_max) {
    try {
      PadeTerms free;
      pade_coefficients(grid.np, 0, grid.scheme.rotation_deg, RationalKind::propagator, grid.k_ref,
                        grid.dr, free);
      step.unconstrained = rational_amplification(grid.np, free, box);
    } catch (const RunStop&) {
    }
  }
  return step;
}

std::string amplification_text(const Amplification& a) {
  if (std::isinf(a.max_modulus))
    return format("|R| unbounded at X = %.4g%+.3gi", a.at.real(), a.at.imag());
  const std::string at = a.at.imag() == 0 ? format("X = %.3g", a.at.real())
                                          : format("X = %.3g%+.3gi", a.at.real(), a.at.imag());
  return format("|R| = %.2f at ", a.max_modulus) + at;
}

void warn_amplification(const ModelState& state, const StepAmplification& step, Units& units) {
  // A modulus that is no number (a spectrum beyond what the arithmetic
  // holds) is told, not trapped: the warning must not end the run.
  const HeldTraps held;
  const Grid& grid = state.grid;
  auto warn = [&](const Amplification& a, const std::string& which) {
    if (!amplifies(a)) return;
    say(units, MessageId::step_amplifies,
        {amplification_text(a), static_cast<double>(grid.dr), grid.np, which});
  };
  warn(step.constrained, constraints_text(grid.n_stab, grid.scheme.rotation_deg));
  if (step.unconstrained) {
    warn(*step.unconstrained,
         constraints_text(0) + " from " + format("%g", state.track.stab_range) + " m on");
  }
}

void announce_precision(double auto_bound, double limit, Units& units) {
  if (!(auto_bound >= 0)) return;
  say(units, MessageId::precision_double, {bound_text(auto_bound, limit)});
}

void guard_growth(GrowthWatch& watch, const ModelState& state, Units& units) {
  guard_growth(watch, state.grid, state.field, units);
}

void guard_growth(GrowthWatch& watch, const Grid& grid, const Field& field, Units& units) {
  const std::optional<double> rise =
      watch_growth(watch, field_size(grid.n_depth, grid.depth_step, field));
  if (!rise) return;
  const bool single = sizeof(Real) == sizeof(float);
  say(units, MessageId::field_grew,
      {format("%.1f", *rise), format("%.1f", grid.range_now),
       std::string(single ? "--precision double, " : "")});
}

}  // namespace pemarch
