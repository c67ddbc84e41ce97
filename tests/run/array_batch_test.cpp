// The batched marches against the one-heading path, in the program itself:
// for every lane code this machine runs, the pressures that march_batch
// leaves are, for every heading, the bits that march_heading gives that
// heading alone, also for the headings that share another one's march; the
// plan's batches have the code's widths, a narrow one last; and a batch
// whose coefficient search stops the run reports a failure instead.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/run_end.h"
#include "march/march.h"
#include "rational/rational.h"
#include "run/array_phase.h"
#include "support/input_deck.h"
#include "support/program.h"
#include "support/setup_state.h"

namespace pemarch {
namespace {

using testing::InputDeck;
using testing::ScratchDir;

// Thirteen headings (mirror pairs, a repeat, single ones) and seven elements
// with a zero and a negative step; the march stands at range dr after setup.
InputDeck array_deck(const std::string& rational) {
  InputDeck deck;
  deck.source = "100 20 30 2";
  deck.range = "300 25 1";
  deck.rational = rational;
  deck.elements = {"0 0 -7", "0", "0.1", "0.1", "0.25", "0.2", "0.6", "0.65"};
  deck.headings = {"0 0 -13", "30",  "-30", "330", "45", "90",  "270",
                   "200",     "160", "0",   "360", "30", "181", "179.5"};
  return deck;
}

struct Code {
  LaneCode code;
  const char* name;
};
std::vector<Code> codes_of_this_machine() {
  std::vector<Code> codes;
  for (LaneCode code : runnable_lane_codes()) codes.push_back({code, lane_code_name(code)});
  return codes;
}

bool same_bits(const void* a, const void* b, std::size_t bytes) {
  return std::memcmp(a, b, bytes) == 0;
}

class ArrayBatch : public ::testing::Test {
 protected:
  void TearDown() override { select_portable_arithmetic(false); }
};

TEST_F(ArrayBatch, EveryHeadingHasTheBitsOfTheOneHeadingPath) {
  for (const char* rational : {"1500 4 1 100", "1500 1 0 0", "1500 6 2 50"}) {
    ScratchDir dir;
    auto state = testing::state_after_setup(dir, array_deck(rational));
    auto in = std::make_unique<ArrayInputs>();
    prepare_array_phase(*state, *in);
    const HeadingInputs plain{state->array, state->receiver, state->medium,
                              state->track.bottom_index, in->range_end};
    HeadingWork own{state->grid,
                    state->field,
                    state->operators,
                    state->pade,
                    state->array.elem_range,
                    state->array.elem_pressure};

    for (const Code& code : codes_of_this_machine()) {
      // One thread: full batches but the last; eight: narrow ones, which
      // give every thread a batch.
      for (int threads : {1, 8}) {
        SCOPED_TRACE(::testing::Message() << "rational " << rational << ", " << code.name << ", "
                                          << threads << " threads");
        // The one-heading path in the arithmetic that the code reproduces.
        select_portable_arithmetic(!lane_code_fuses(code.code));
        const ArrayPlan plan = plan_array_phase(*in, state->array, code.code, threads);
        ASSERT_LT(plan.n_marches(), state->array.n_heading);  // some headings share
        ASSERT_GE(plan.n_batches(), 1);
        const int width = lane_width(code.code, threads > 1);
        for (int b = 0; b < plan.n_batches(); ++b) {
          const int count = plan.batch_start[std::size_t(b) + 1] - plan.batch_start[std::size_t(b)];
          const int lanes = plan.batch_lanes[std::size_t(b)];
          EXPECT_TRUE(lanes == width || lanes == lane_width(code.code, true));
          EXPECT_LE(count, lanes);
          if (b + 1 < plan.n_batches()) {
            EXPECT_EQ(count, width);
          }
        }

        ArrayResults results;
        reserve_results(1, plan, results);
        BatchWork work;
        reserve_batch_work(in->n_depth, 1, work);
        work.fields.code = code.code;
        for (int b = 0; b < plan.n_batches(); ++b) {
          ASSERT_TRUE(march_batch(*in, plan, b, work, results)) << "batch " << b;
        }

        for (int f = 1; f <= state->array.n_heading; ++f) {
          march_heading(plain, f, own, nullptr);
          const int m = plan.march_of[std::size_t(f - 1)];
          ASSERT_GE(m, 0);
          const std::size_t n = std::size_t(plan.n_ranges);
          EXPECT_TRUE(same_bits(&results.pressures[std::size_t(m) * n],
                                state->array.elem_pressure.data(), n * sizeof(Complex)))
              << "heading " << f << ", march " << m;
          EXPECT_TRUE(same_bits(&plan.ranges[std::size_t(f - 1) * n],
                                state->array.elem_range.data(), n * sizeof(Real)))
              << "heading " << f;
        }
      }
    }
  }
}

TEST_F(ArrayBatch, AStoppedCoefficientSearchFailsTheBatch) {
  ScratchDir dir;
  auto state = testing::state_after_setup(dir, array_deck("1500 5 0 0"));
  auto in = std::make_unique<ArrayInputs>();
  prepare_array_phase(*state, *in);
  in->n_elem = 2;
  // One march whose only step is so short that the system of five terms is
  // singular to working precision.
  const Real ranges[2] = {0.0f, 1.77827938e-21f};
  PadeTerms pade;
  ASSERT_THROW(pade_coefficients(5, 0, 0, RationalKind::propagator, state->grid.k_ref,
                                 ranges[1] - ranges[0], pade), RunStop);
  ArrayPlan plan;
  plan.n_ranges = 2;
  plan.ranges.assign(ranges, ranges + 2);
  plan.march_of = {0};
  plan.first_of = {1};
  plan.batch_start = {0, 1};
  plan.batch_lanes = {lane_width(lane_code(), true)};
  ArrayResults results;
  reserve_results(1, plan, results);
  BatchWork work;
  reserve_batch_work(in->n_depth, 1, work);
  EXPECT_FALSE(march_batch(*in, plan, 0, work, results));
}

}  // namespace
}  // namespace pemarch
