// The fields of several source depths in lanes against the one-field path:
// every field of march_step_fields holds, step after step, the bits that
// march_step gives it alone (in the form that matches the lane code: fused,
// or portable), for every lane code this machine runs, for counts that fill
// whole vectors, leave lanes over, and need several vectors, on grids from
// one interior point up, with the operators rebuilt between steps; and the
// self-starter of several depths at once gives every depth the field of
// self_starter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "march/march.h"
#include "rational/rational.h"
#include "support/setup_state.h"

namespace pemarch {
namespace {

using testing::ScratchDir;

struct Case {
  int np;
  const char* depth;   // record 4: the grid
  const char* source;  // record 2, run mode 2 so that setup writes nothing
};
const Case cases[] = {
    {1, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2"},
    {6, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2"},
    {4, "3.0 1.0 1 2.0", "100.0 1.5 1.5 2"},  // two interior points
    {2, "2.0 1.0 1 1.0", "100.0 0.5 0.5 2"},  // one interior point
};

bool same_bits(Complex a, Complex b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Field f: the starting field turned and scaled, so that no two are alike.
Complex start_value(const Field& start, int f, int i) {
  const Complex turn(Real(std::cos(0.7 * f)), Real(std::sin(0.7 * f)));
  return start.field(i) * turn * Real(1 + 0.125 * f);
}

TEST(MarchFields, EveryFieldHoldsTheBitsOfItsOneFieldMarch) {
  constexpr int steps = 3;
  for (const Case& c : cases) {
    ScratchDir dir;
    auto s = testing::lossy_waveguide_after_setup(dir, c.np, c.depth, c.source, "500.0 25.0 1");
    const int n = s->grid.n_depth, np = c.np;
    auto ops = std::make_unique<Operators>();
    for (LaneCode code : runnable_lane_codes()) {
      const auto one_field = lane_code_fuses(code) ? march_step_fused : march_step_portable;
      for (int count : {1, 3, lane_width(code), lane_width(code) + 2, 3 * lane_width(code) + 1}) {
        SCOPED_TRACE(::testing::Message() << "grid " << c.depth << ", np " << np << ", "
                                          << lane_code_name(code) << ", " << count << " fields");
        DepthFields fields;
        reserve_depth_fields(n, count, code, fields);
        std::vector<std::unique_ptr<Field>> expected;
        for (int f = 0; f < count; ++f) {
          expected.push_back(std::make_unique<Field>());
          for (int i = 1; i <= n + 2; ++i) {
            expected[f]->field(i) = start_value(s->field, f, i);
            set_depth_point(fields, f, i, expected[f]->field(i));
          }
        }
        for (int step = 1; step <= steps; ++step) {
          // Each step with operators of its own, as after a range update.
          PadeTerms pade;
          pade_coefficients(np, 1, 0, RationalKind::propagator, s->grid.k_ref, Real(25 + 10 * step), pade);
          build_operators(s->grid, np, s->track.bottom_index, s->medium, pade, *ops);
          march_step_fields(n, np, *ops, fields);
          for (auto& field : expected) one_field(n, np, *ops, *field);
        }
        for (int f = 0; f < count; ++f)
          for (int i = 1; i <= n + 2; ++i)
            ASSERT_TRUE(same_bits(depth_point(fields, f, i), expected[f]->field(i)))
                << "field " << f << ", point " << i;
        Field copy;
        copy_depth_field(fields, count - 1, copy);
        for (int i = 1; i <= n + 2; ++i)
          ASSERT_TRUE(same_bits(copy.field(i), expected[count - 1]->field(i)));
      }
    }
  }
}

TEST(MarchFields, TheStarterOfSeveralDepthsGivesEachTheFieldOfItsOwnStart) {
  ScratchDir dir;
  auto s = testing::lossy_waveguide_after_setup(dir, 4, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2",
                                                "500.0 25.0 1");
  const Grid& grid = s->grid;
  const int n = grid.n_depth;
  // At the surface point, on a grid point, between two, below the seafloor
  // (100 m), and on the last two points of the grid.
  const std::vector<Real> depths = {0.3f, 20.0f, 37.25f, 150.0f, Real((n + 0.5) * grid.depth_step)};
  // The arithmetic of the one-field start follows the selection: set it to
  // each code's, and back to the default at the end, however the test ends.
  struct DefaultArithmeticAtEnd {
    ~DefaultArithmeticAtEnd() { select_portable_arithmetic(false); }
  } reset;
  for (LaneCode code : runnable_lane_codes()) {
    select_portable_arithmetic(!lane_code_fuses(code));
    SCOPED_TRACE(lane_code_name(code));
    DepthFields fields;
    reserve_depth_fields(n, int(depths.size()), code, fields);
    auto ops = std::make_unique<Operators>();
    PadeTerms pade;
    ops->lhs_upper.copy_from(s->operators.lhs_upper);  // row 1 as setup clears it
    self_starter_fields(grid, s->track.bottom_index, s->medium, *ops, pade, depths.data(), fields);
    for (std::size_t f = 0; f < depths.size(); ++f) {
      Grid own = grid;
      own.src_depth = depths[f];
      auto alone = std::make_unique<Field>();
      auto own_ops = std::make_unique<Operators>();
      own_ops->lhs_upper.copy_from(s->operators.lhs_upper);
      PadeTerms own_pade;
      self_starter(own, s->track.bottom_index, s->medium, *own_ops, own_pade, *alone);
      for (int i = 1; i <= n + 2; ++i)
        ASSERT_TRUE(same_bits(depth_point(fields, int(f), i), alone->field(i)))
            << "depth " << depths[f] << ", point " << i;
    }
  }
}

}  // namespace
}  // namespace pemarch
