// The self-starter: the source amplitude is shared between the two grid
// points around the source depth (exact, half-way and surface-interval
// depths, and depths off the grid, which write nothing outside it), and the
// starting field is the placed source after (1 - X)^-2 and the starter terms,
// as a dense solve in double gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "march/march.h"
#include "march/reference.h"
#include "rational/rational.h"

namespace pemarch {
namespace {

using testing::cd;

// sqrt(2 pi / k_ref) / (depth_step x scale_water(src_index)).
double source_amplitude(const testing::Scenario& s, int src_index) {
  return std::sqrt(2 * double(s.grid.pi) / s.grid.k_ref) /
         (double(s.grid.depth_step) * s.medium.scale_water(src_index));
}

TEST(PlaceSource, SharesTheAmplitudeBetweenTheBracketingPoints) {
  struct Case {
    float src_depth;     // m, depth step 2 m
    int src_index;       // shallower carrying point
    double weight_next;  // share of point src_index + 1
  };
  const Case cases[] = {
      {6.0f, 4, 0.0},   // on a grid point: all on point 4, point 5 set to 0
      {5.0f, 3, 0.5},   // half-way
      {0.5f, 1, 0.25},  // within the first interval: the surface point carries 3/4
      {13.0f, 7, 0.5},  // below the seafloor point: still the water scale of point 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "source depth " << c.src_depth);
    auto s = std::make_unique<testing::Scenario>();
    testing::make_scenario(*s, 10, 4);
    s->grid.src_depth = c.src_depth;
    auto field = std::make_unique<Field>();
    field->field(c.src_index + 1) = Complex(9, 9);  // overwritten even with weight 0
    place_source(s->grid, s->medium, *field);

    const double amp = source_amplitude(*s, c.src_index);
    for (int i = 1; i <= 13; ++i) {
      double expected = 0;
      if (i == c.src_index) expected = (1 - c.weight_next) * amp;
      if (i == c.src_index + 1) expected = c.weight_next * amp;
      EXPECT_NEAR(field->field(i).real(), expected, 1e-6 * amp) << "point " << i;
      EXPECT_EQ(field->field(i).imag(), 0) << "point " << i;
    }
  }
}

TEST(PlaceSource, WritesNothingOutsideTheGrid) {
  auto s = std::make_unique<testing::Scenario>();
  testing::make_scenario(*s, 10, 4);
  for (float depth : {-1.0f, 25.0f, 1e30f}) {
    s->grid.src_depth = depth;
    auto field = std::make_unique<Field>();
    place_source(s->grid, s->medium, *field);
    for (int i = 1; i <= mz; ++i) ASSERT_EQ(field->field(i), Complex(0, 0)) << depth << " m";
  }
  // Within the last interval only the deepest grid point is on the grid.
  s->grid.src_depth = 23.0f;  // between points 12 = n_depth + 2 and 13
  auto field = std::make_unique<Field>();
  place_source(s->grid, s->medium, *field);
  EXPECT_NEAR(field->field(12).real(), 0.5 * source_amplitude(*s, 12), 1e-6);
  EXPECT_EQ(field->field(13), Complex(0, 0));
}

TEST(SelfStarter, AppliesTheStartingOperatorToThePlacedSource) {
  // 12 interior points, seafloor at point 6, two starter terms for dr = 50 m;
  // a source below the seafloor and one in the surface interval, whose share
  // on the surface point stays there as a fixed boundary value.
  for (float depth : {15.0f, 0.5f}) {
    SCOPED_TRACE(::testing::Message() << "source depth " << depth);
    auto s = std::make_unique<testing::Scenario>();
    const int n = 12;
    testing::make_scenario(*s, n, 6);
    s->grid.src_depth = depth;
    s->grid.np = 2;
    s->grid.n_stab = 0;
    s->grid.dr = 50;
    auto ops = std::make_unique<Operators>();
    auto field = std::make_unique<Field>();
    PadeTerms pade;
    self_starter(s->grid, 6, s->medium, *ops, pade, *field);

    // The starter terms are those of the generator for this step.
    PadeTerms starter;
    pade_coefficients(2, 0, 0, RationalKind::self_starter, s->grid.k_ref, s->grid.dr, starter);
    for (int l = 1; l <= 2; ++l) {
      EXPECT_EQ(pade.pade_num(l), starter.pade_num(l));
      EXPECT_EQ(pade.pade_den(l), starter.pade_den(l));
    }

    std::vector<cd> u(n + 3);
    const double q = depth / 2.0 + 1;
    const int src_index = int(q);
    const double frac = q - src_index;
    u[src_index] = (1 - frac) * source_amplitude(*s, src_index);
    u[src_index + 1] = frac * source_amplitude(*s, src_index);
    const double surface = u[1].real();
    for (int step = 0; step < 2; ++step)
      testing::apply_term(testing::assemble(*s, 0.0), testing::assemble(*s, -1.0), u);
    for (int l = 1; l <= 2; ++l)
      testing::apply_term(testing::assemble(*s, cd(pade.pade_num(l))),
                          testing::assemble(*s, cd(pade.pade_den(l))), u);

    EXPECT_FLOAT_EQ(field->field(1).real(), float(surface));
    EXPECT_EQ(field->field(n + 2), Complex(0, 0));
    const double scale = testing::max_abs(u);
    for (int k = 2; k <= n + 1; ++k)
      EXPECT_NEAR(std::abs(cd(field->field(k)) - u[k]), 0.0, 1e-4 * scale) << "point " << k;
  }
}

}  // namespace
}  // namespace pemarch
