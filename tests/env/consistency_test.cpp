// Range dependence end to end: descriptions of one environment that differ
// only in form give the same results byte for byte.
#include <gtest/gtest.h>

#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::InputDeck;
using testing::ProfileBlock;
using testing::run_program;
using testing::ScratchDir;

// Whole file contents, so that comparing the strings compares every byte.
struct Results {
  std::string tl, field;
};

// Each run gets its own directory, so no output of an earlier run can be read by mistake. A failed
// exit status is recorded with the program's output, but the files are still read.
Results run(const InputDeck& deck) {
  ScratchDir dir;
  dir.write("fort.1", deck.text());
  auto outcome = run_program(dir);
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err << outcome.out;
  return {dir.read("fort.2"), dir.read("fort.3")};
}

InputDeck base_case() {
  InputDeck deck;
  deck.range = "3000 25 4";
  deck.rational = "1500 4 1 25";
  ProfileBlock block;
  block.water = {"0 1520", "50 1500", "100 1495"};
  block.bottom_speed = {"0 1650", "40 1700"};
  block.bottom_density = {"0 1.6"};
  block.bottom_attenuation = {"0 0.4", "20 1.0", "45 10"};
  deck.blocks = {block};
  return deck;
}

TEST(RangeConsistency, RepeatedIdenticalBlocksEqualOneBlock) {
  InputDeck one = base_case();
  InputDeck several = one;
  ProfileBlock block = one.blocks.front();
  several.blocks.clear();
  // Each value is the range at which the following copy takes over. The third copy starts at 1000
  // m and also ends there, so the fourth replaces it without a step between.
  for (const char* next :
       {"500", "1000", "1000", "2500", ""}) {  // one block taken in twice at once
    block.next_range = next;
    several.blocks.push_back(block);
  }
  Results a = run(one), b = run(several);
  EXPECT_EQ(a.tl, b.tl);
  EXPECT_EQ(a.field, b.field);
}

TEST(RangeConsistency, FlatSeafloorWithManyPointsEqualsTwoPoints) {
  InputDeck two = base_case();
  InputDeck many = two;
  many.bathymetry.clear();
  // Gives 24 points, 0 to 2990 m, at a spacing that is no multiple of 25. The last one lies short
  // of 3000 m, so the end of the march also tests the depth beyond the final point.
  for (int r = 0; r <= 3000; r += 130) many.bathymetry.push_back(std::to_string(r) + " 100");
  many.bathymetry.push_back("-1 0");
  Results a = run(two), b = run(many);
  EXPECT_EQ(a.tl, b.tl);
  EXPECT_EQ(a.field, b.field);
}

}  // namespace
}  // namespace pemarch
