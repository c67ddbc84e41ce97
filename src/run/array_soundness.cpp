// Whether the array phase stays sound: the growth its element steps of
// positive length may give the field (as the main march's steps), and the
// march back toward the source of the element steps of negative length.
// Both look at the steps the array phase will make, from range_end over the
// medium and seafloor the main march leaves, once, before any heading.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/run_end.h"
#include "march/march.h"
#include "output/output.h"
#include "rational/rational.h"
#include "run/array_phase.h"
#include "run/run.h"

namespace pemarch {

namespace {

// Step lengths whose coefficients are worked out one by one; beyond this
// many distinct ones, on a geometric grid of this many over their span.
constexpr std::size_t max_positive_lengths = 24;
constexpr std::size_t max_negative_lengths = 10;
// Steps of the power iteration: the growth per step of its fastest growing
// part settles to three digits within twenty on every grid measured.
constexpr int power_steps = 24;

// The element steps of every heading, as the array phase takes them.
struct HeadingSteps {
  int index;
  double heading;
  std::vector<double> steps;   // dr of elements 2..n_elem
  std::vector<double> ranges;  // elements 1..n_elem
};

std::vector<HeadingSteps> element_steps(const ArrayPhase& array, Real range_end) {
  std::vector<HeadingSteps> all;
  Column<Real> elem_range(max_elem);
  HeldTraps held;
  for (int f = 1; f <= array.n_heading; ++f) {
    element_ranges(elem_range, range_end, array.elem_offset, array.n_elem, array.heading_deg(f));
    HeadingSteps h{f, array.heading_deg(f), {}, {double(elem_range(1))}};
    for (int l = 2; l <= array.n_elem; ++l) {
      h.steps.push_back(static_cast<Real>(elem_range(l) - elem_range(l - 1)));
      h.ranges.push_back(elem_range(l));
    }
    all.push_back(std::move(h));
  }
  return all;
}

// A function of the step length known on some lengths: exactly on each of
// the distinct lengths, or, when there are too many, on a geometric grid over
// their span, where a length takes the larger value of its two neighbours.
class OnLengths {
 public:
  template <class Measure>
  OnLengths(const std::set<double>& lengths, std::size_t max_lengths, Measure measure) {
    if (lengths.size() <= max_lengths) {
      for (double d : lengths) {
        at_.push_back(d);
        value_.push_back(measure(d));
      }
      return;
    }
    const double lo = *lengths.begin(), hi = *lengths.rbegin();  // same sign, lo < hi
    for (std::size_t k = 0; k < max_lengths; ++k) {
      const double t = double(k) / double(max_lengths - 1);
      const double d = lo * std::pow(hi / lo, t);
      at_.push_back(k + 1 == max_lengths ? hi : d);
      value_.push_back(measure(at_.back()));
    }
    if (at_.front() > at_.back()) {
      std::reverse(at_.begin(), at_.end());
      std::reverse(value_.begin(), value_.end());
    }
  }
  double operator()(double d) const {
    const auto it = std::lower_bound(at_.begin(), at_.end(), d);
    if (it == at_.end()) return value_.back();
    const std::size_t k = std::size_t(it - at_.begin());
    if (*it == d || k == 0) return value_[k];
    return std::max(value_[k], value_[k - 1]);
  }

 private:
  std::vector<double> at_, value_;
};

std::string number(double value, int digits = 4) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string constraints_of(const Grid& grid) {
  std::string text = "np " + std::to_string(grid.np) + ", ";
  if (grid.scheme.rotation_deg != 0)
    return text + "rotated by " + number(grid.scheme.rotation_deg) + " degrees";
  return text + (grid.n_stab == 0 ? std::string("no constraints")
                                  : std::to_string(grid.n_stab) +
                                        (grid.n_stab == 1 ? " constraint" : " constraints"));
}

}  // namespace

void add_array_growth(const ModelState& state, int bottom_index, Real range_end,
                      StepAmplification& step) {
  (void)bottom_index;  // the box holds the water and bottom values of every point
  const Grid& grid = state.grid;
  const ArrayPhase& array = state.array;
  if (grid.run_mode < 2 || array.n_elem < 2 || array.n_heading == 0) return;
  const std::vector<HeadingSteps> headings = element_steps(array, range_end);
  std::set<double> lengths;
  for (const HeadingSteps& h : headings)
    for (double d : h.steps)
      if (d > 0) lengths.insert(d);
  if (lengths.empty()) return;

  HeldTraps held;
  const SpectrumBox box = spectrum_box(grid, state.medium);
  auto growth_of = [&](double d) {
    StepGrowth g;
    try {
      PadeTerms pade;
      pade_coefficients(grid.np, grid.n_stab, grid.scheme.rotation_deg, RationalKind::propagator,
                        grid.k_ref, static_cast<Real>(d), pade);
      g = coefficient_growth(grid.np, pade, box, 1);
    } catch (const RunStop&) {
      // The array phase meets it and says so.
    }
    return g;
  };
  // G of one step, and where its worst point lies, for every length.
  std::vector<StepGrowth> one;
  const OnLengths db(lengths, max_positive_lengths, [&](double d) {
    one.push_back(growth_of(d));
    return one.back().growth_db;
  });
  // The heading whose steps add up to the most.
  StepGrowth worst;
  worst.growth_db = -1;
  for (const HeadingSteps& h : headings) {
    double sum = 0;
    int n = 0;
    for (double d : h.steps) {
      if (!(d > 0)) continue;
      sum += db(d);
      ++n;
    }
    if (sum > worst.growth_db) {
      worst.growth_db = sum;
      worst.steps = n;
      worst.used_for = "the " + std::to_string(n) + " element " + (n == 1 ? "step" : "steps") +
                       " of heading " + number(h.heading) + " in the array phase";
    }
  }
  // Its worst point: that of the worst length measured.
  std::size_t k_worst = 0;
  for (std::size_t k = 0; k < one.size(); ++k)
    if (!(one[k].growth_db <= one[k_worst].growth_db)) k_worst = k;
  worst.worst = one[k_worst].worst;
  worst.pole = std::isinf(worst.growth_db);
  worst.coefficients = constraints_of(grid);
  step.sets.push_back(worst);
}

std::optional<BackwardMarch> backward_march(const ModelState& state, int bottom_index,
                                            Real range_end) {
  const Grid& grid = state.grid;
  const ArrayPhase& array = state.array;
  if (grid.run_mode < 2 || array.n_elem < 2 || array.n_heading == 0) return std::nullopt;
  const std::vector<HeadingSteps> headings = element_steps(array, range_end);
  std::set<double> lengths;
  for (const HeadingSteps& h : headings)
    for (double d : h.steps)
      if (d < 0) lengths.insert(d);
  if (lengths.empty()) return std::nullopt;

  // The growth per step of the fastest growing part of the field under an
  // element step of length d < 0: the step applied to a field of every part
  // at once, its size renormalised, until the growth settles.
  HeldTraps held;
  auto ops = std::make_unique<Operators>();
  auto field = std::make_unique<Field>();
  Grid g = grid;
  auto growth_per_step = [&](double d) {
    try {
      PadeTerms pade;
      g.dr = static_cast<Real>(d);
      pade_coefficients(g.np, g.n_stab, g.scheme.rotation_deg, RationalKind::propagator, g.k_ref,
                        g.dr, pade);
      build_operators(g, g.np, bottom_index, state.medium, pade, *ops);
    } catch (const RunStop&) {
      return 0.0;  // the array phase meets it and says so
    }
    // A start with a share of every part: a fixed pseudo-random sequence.
    std::uint32_t seed = 12345;
    auto next = [&]() {
      seed = seed * 1664525u + 1013904223u;
      return double(seed >> 8) / double(1u << 24) - 0.5;
    };
    for (int i = 1; i <= g.n_depth + 2; ++i) {
      const bool inside = i > 1 && i < g.n_depth + 2;
      field->field(i) = inside ? Complex(Real(next()), Real(next())) : Complex(0, 0);
      field->field_work(i) = Complex(0, 0);
    }
    double before = field_size(g.n_depth, g.depth_step, *field), rate = 0;
    for (int k = 0; k < power_steps && before > 0 && std::isfinite(before); ++k) {
      march_step(g.n_depth, g.np, *ops, *field);
      const double after = field_size(g.n_depth, g.depth_step, *field);
      if (!(after > 0) || !std::isfinite(after)) break;
      rate = 10 * std::log10(after / before);
      const Real scale = Real(std::sqrt(before / after));
      for (int i = 2; i <= g.n_depth + 1; ++i) field->field(i) *= scale;
    }
    return std::max(rate, 0.0);
  };
  const OnLengths db(lengths, max_negative_lengths, growth_per_step);

  BackwardMarch worst;
  worst.growth_db = -1;
  worst.margin_db = -20 * std::log10(double(std::numeric_limits<Real>::epsilon()));
  worst.precision = sizeof(Real) == sizeof(float) ? "single" : "double";
  for (const HeadingSteps& h : headings) {
    double sum = 0, back = 0, largest = 0, noise_from = 0;
    for (std::size_t l = 0; l < h.steps.size(); ++l) {
      const double d = h.steps[l];
      if (!(d < 0)) continue;
      const double grows = db(d);
      sum += grows;
      back += -d;
      largest = std::max(largest, grows);
      if (noise_from == 0 && sum > worst.margin_db + backward_allowance_db)
        noise_from = double(range_end) - h.ranges[l + 1];
    }
    if (sum > worst.growth_db) {
      worst.heading_index = h.index;
      worst.heading = h.heading;
      worst.growth_db = sum;
      worst.distance_back = back;
      worst.worst_step_db = largest;
      worst.noise_from_m = noise_from;
    }
  }
  return worst;
}

}  // namespace pemarch
