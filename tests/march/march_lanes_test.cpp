// Fields in lanes against the one-field path: every lane of march_lanes, and
// of its two halves build_lane_operators and march_lane_step, holds the bits
// that build_operators and march_step give its field alone (march_step in the
// form that matches the lane code: fused, or portable), for every lane code
// this machine runs and both batch widths, over steps of different lengths
// (negative ones too), with lanes that stand still, on grids from one interior
// point up; with the fields of several source depths in every lane, each
// depth's field too.  The AVX-512 codes are among them where the processor
// has AVX-512.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "march/march.h"
#include "rational/rational.h"
#include "support/program.h"
#include "support/setup_state.h"

namespace pemarch {
namespace {

using testing::ScratchDir;

// 100 Hz in 100 m of water over a lossy bottom (setup's own state), np terms.
std::unique_ptr<ModelState> waveguide(const ScratchDir& dir, int np, const char* depth,
                                      const char* source) {
  return testing::lossy_waveguide_after_setup(dir, np, depth, source, "500.0 50.0 1");
}

struct Case {
  int np;
  const char* depth;   // record 4: the grid
  const char* source;  // record 2, run mode 2 so that setup writes nothing
};
const Case cases[] = {
    {1, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2"},
    {4, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2"},
    {6, "200.0 1.0 10 100.0", "100.0 20.0 30.0 2"},
    {3, "3.0 1.0 1 2.0", "100.0 1.5 1.5 2"},  // two interior points
    {2, "2.0 1.0 1 1.0", "100.0 0.5 0.5 2"},  // one interior point
};

// The lane codes this machine runs, and the one-field step whose arithmetic
// each reproduces.
struct Code {
  LaneCode code;
  const char* name;
  void (*step)(int, int, const Operators&, Field&);
};
std::vector<Code> codes_of_this_machine() {
  std::vector<Code> codes;
  for (LaneCode code : runnable_lane_codes()) {
    codes.push_back({code, lane_code_name(code),
                     lane_code_fuses(code) ? march_step_fused : march_step_portable});
  }
  return codes;
}

// Step lengths of lane j at step s: positive and negative, two lanes alike.
Real step_length(int lane, int step) {
  const Real lengths[] = {5.0f, -3.5f, 12.25f, 5.0f, -0.75f, 7.5f, 2.0f, -9.0f};
  return lengths[lane] + Real(0.5) * Real(step);
}

bool same_bits(Complex a, Complex b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Complex matrix_entry(const std::vector<Real>& matrix, const LaneFields& f, int lane, int k, int l) {
  const std::size_t at =
      ((std::size_t(l - 1) * std::size_t(f.n_points) + std::size_t(k - 1)) * 2) * f.lanes + lane;
  return Complex(matrix[at], matrix[at + f.lanes]);
}

TEST(MarchLanes, EveryLaneHoldsTheBitsOfItsOneFieldMarch) {
  constexpr int steps = 3;
  for (const Case& c : cases) {
    ScratchDir dir;
    auto s = waveguide(dir, c.np, c.depth, c.source);
    const int n = s->grid.n_depth, np = c.np, bottom = s->track.bottom_index;
    auto ops = std::make_unique<Operators>();
    FrozenOperator frozen;
    freeze_operator(s->grid, bottom, s->medium, s->operators, frozen);

    for (const Code& code : codes_of_this_machine()) {
      for (bool narrow : {false, true}) {
        const int lanes = lane_width(code.code, narrow);
        SCOPED_TRACE(::testing::Message()
                     << "grid " << c.depth << ", np " << np << ", " << code.name << " x " << lanes);
        LaneFields fields;
        reserve_lane_fields(n, fields);
        fields.code = code.code;
        fields.lanes = lanes;
        for (int j = 0; j < lanes; ++j)
          for (int i = 1; i <= n + 2; ++i) set_lane_point(fields, j, i, s->field.field(i));

        // The one-field path, lane by lane; lane 1 stands still at step 2.
        auto moves = [](int lane, int step) { return !(lane == 1 && step == 2); };
        std::vector<std::unique_ptr<Field>> expected;
        for (int j = 0; j < lanes; ++j) {
          expected.push_back(std::make_unique<Field>());
          expected[j]->field.copy_from(s->field.field);
          PadeTerms pade;
          for (int step = 1; step <= steps; ++step) {
            if (!moves(j, step)) continue;
            pade_coefficients(np, 1, 0, RationalKind::propagator, s->grid.k_ref, step_length(j, step), pade);
            build_operators(s->grid, np, bottom, s->medium, pade, *ops);
            code.step(n, np, *ops, *expected[j]);
          }
        }

        for (int step = 1; step <= steps; ++step) {
          LaneCoefficients coefficients;
          LaneMask mask{};
          for (int j = 0; j < lanes; ++j) {
            PadeTerms pade;
            pade_coefficients(np, 1, 0, RationalKind::propagator, s->grid.k_ref, step_length(j, step), pade);
            set_lane_coefficients(j, np, pade, coefficients);
            mask[std::size_t(j)] = moves(j, step);
          }
          march_lanes(frozen, np, coefficients, mask, fields);
        }
        for (int j = 0; j < lanes; ++j)
          for (int i = 1; i <= n + 2; ++i)
            ASSERT_TRUE(same_bits(lane_point(fields, j, i), expected[j]->field(i)))
                << "lane " << j << ", point " << i;
      }
    }
  }
}

TEST(MarchLanes, TheRebuildAndTheStepApartGiveTheOneFieldBits) {
  for (const Case& c : cases) {
    ScratchDir dir;
    auto s = waveguide(dir, c.np, c.depth, c.source);
    const int n = s->grid.n_depth, np = c.np, bottom = s->track.bottom_index;
    auto ops = std::make_unique<Operators>();
    FrozenOperator frozen;
    freeze_operator(s->grid, bottom, s->medium, s->operators, frozen);
    for (const Code& code : codes_of_this_machine()) {
      SCOPED_TRACE(::testing::Message()
                   << "grid " << c.depth << ", np " << np << ", " << code.name);
      LaneFields fields;
      reserve_lane_fields(n, fields);
      fields.code = code.code;
      fields.lanes = lane_width(code.code);
      LaneCoefficients coefficients;
      std::vector<PadeTerms> pade(std::size_t(fields.lanes));
      for (int j = 0; j < fields.lanes; ++j) {
        pade_coefficients(np, 1, 0, RationalKind::propagator, s->grid.k_ref, step_length(j, 1), pade[j]);
        set_lane_coefficients(j, np, pade[j], coefficients);
        for (int i = 1; i <= n + 2; ++i) set_lane_point(fields, j, i, s->field.field(i));
      }
      LaneOperators lane_ops;
      build_lane_operators(frozen, np, coefficients, fields, lane_ops);
      march_lane_step(frozen, lane_ops, fields);

      for (int j = 0; j < fields.lanes; ++j) {
        build_operators(s->grid, np, bottom, s->medium, pade[j], *ops);
        for (int l = 1; l <= np; ++l) {
          for (int k = 2; k <= n + 1; ++k) {
            ASSERT_TRUE(
                same_bits(matrix_entry(lane_ops.rhs_lower, fields, j, k, l),
                          ops->rhs_lower(k, l)) &&
                same_bits(matrix_entry(lane_ops.rhs_diag, fields, j, k, l), ops->rhs_diag(k, l)) &&
                same_bits(matrix_entry(lane_ops.rhs_upper, fields, j, k, l),
                          ops->rhs_upper(k, l)) &&
                same_bits(matrix_entry(lane_ops.lhs_lower, fields, j, k, l),
                          ops->lhs_lower(k, l)) &&
                same_bits(matrix_entry(lane_ops.lhs_upper, fields, j, k, l), ops->lhs_upper(k, l)))
                << "lane " << j << ", row " << k << ", term " << l;
          }
        }
        Field expected;
        expected.field.copy_from(s->field.field);
        code.step(n, np, *ops, expected);
        for (int i = 1; i <= n + 2; ++i)
          ASSERT_TRUE(same_bits(lane_point(fields, j, i), expected.field(i)))
              << "lane " << j << ", point " << i;
      }
    }
  }
}

// The field of depth d in lane j: the starting field turned and scaled.
Complex depth_start(const Field& start, int d, int i) {
  const Complex turn(Real(std::cos(0.9 * d)), Real(std::sin(0.9 * d)));
  return start.field(i) * turn * Real(1 + 0.25 * d);
}

TEST(MarchLanes, EveryDepthOfEveryLaneHoldsTheBitsOfItsOneFieldMarch) {
  constexpr int steps = 2;
  for (const Case& c : cases) {
    ScratchDir dir;
    auto s = waveguide(dir, c.np, c.depth, c.source);
    const int n = s->grid.n_depth, np = c.np, bottom = s->track.bottom_index;
    auto ops = std::make_unique<Operators>();
    FrozenOperator frozen;
    freeze_operator(s->grid, bottom, s->medium, s->operators, frozen);
    for (const Code& code : codes_of_this_machine()) {
      for (int depths : {2, 3}) {
        for (bool narrow : {false, true}) {
          const int lanes = lane_width(code.code, narrow);
          SCOPED_TRACE(::testing::Message()
                       << "grid " << c.depth << ", np " << np << ", " << code.name << " x " << lanes
                       << ", " << depths << " depths");
          LaneFields fields;
          reserve_lane_fields(n, fields, depths);
          fields.code = code.code;
          fields.lanes = lanes;
          for (int d = 0; d < depths; ++d)
            for (int j = 0; j < lanes; ++j)
              for (int i = 1; i <= n + 2; ++i)
                set_lane_point(fields, j, i, depth_start(s->field, d, i), d);

          // Lane 2 stands still at step 1.
          auto moves = [](int lane, int step) { return !(lane == 2 && step == 1); };
          for (int step = 1; step <= steps; ++step) {
            LaneCoefficients coefficients;
            LaneMask mask{};
            for (int j = 0; j < lanes; ++j) {
              PadeTerms pade;
              pade_coefficients(np, 1, 0, RationalKind::propagator, s->grid.k_ref, step_length(j, step), pade);
              set_lane_coefficients(j, np, pade, coefficients);
              mask[std::size_t(j)] = moves(j, step);
            }
            march_lanes(frozen, np, coefficients, mask, fields);
          }

          for (int j = 0; j < lanes; ++j) {
            std::vector<Field> expected(static_cast<std::size_t>(depths));
            for (int d = 0; d < depths; ++d)
              for (int i = 1; i <= n + 2; ++i) expected[d].field(i) = depth_start(s->field, d, i);
            PadeTerms pade;
            for (int step = 1; step <= steps; ++step) {
              if (!moves(j, step)) continue;
              pade_coefficients(np, 1, 0, RationalKind::propagator, s->grid.k_ref, step_length(j, step), pade);
              build_operators(s->grid, np, bottom, s->medium, pade, *ops);
              for (Field& field : expected) code.step(n, np, *ops, field);
            }
            for (int d = 0; d < depths; ++d)
              for (int i = 1; i <= n + 2; ++i)
                ASSERT_TRUE(same_bits(lane_point(fields, j, i, d), expected[d].field(i)))
                    << "lane " << j << ", depth " << d << ", point " << i;
          }
        }
      }
    }
  }
}

// The AVX-512 codes are tested above wherever the processor runs them; here
// the run says whether it did.
TEST(MarchLanes, TheAvx512CodesRunWhereTheProcessorHasAvx512) {
  if (!machine_has_avx512()) {
    GTEST_SKIP() << "this processor has no AVX-512 (F and VL): the AVX-512 lane codes "
                    "cannot run here, so the tests above covered the AVX2 and baseline codes";
  }
  const std::vector<LaneCode> codes = runnable_lane_codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), LaneCode::avx512), codes.end());
  const LaneCode best = lane_code();
  EXPECT_TRUE(best == LaneCode::avx512 || best == LaneCode::fused_avx512) << lane_code_name(best);
}

}  // namespace
}  // namespace pemarch
