// --check agrees with the run: every input that the check calls clean, or
// whose run it says would go on with warnings, runs to its end without a
// fatal diagnostic.  On the mutants of the bundled decks (mutants.h, from a
// seed of their own) and on the decks that once disagreed, each a small
// file under tests/data/check/agreement/ with what the check and the run
// must say.  PEMARCH_AGREEMENT_MUTANTS sets the number of mutants,
// PEMARCH_AGREEMENT_SEED their seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "robustness/child_run.h"
#include "robustness/mutants.h"
#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ChildLimits;
using testing::ChildRun;
using testing::ScratchDir;

// The check's exit statuses: 0 clean, 1 warnings (the run would go on), 3
// refused or unreadable.
constexpr int check_clean = 0, check_warnings = 1;

// A run that went to its end: 0, or 3 for work it refused on the way.
bool ran_to_its_end(const ChildRun& run) {
  return run.signal == 0 && (run.exit_status == 0 || run.exit_status == 3);
}

struct Outcome {
  ChildRun check;
  ChildRun run;
};

// --check, then the run, on `text` in a directory of its own under `root`.
Outcome check_and_run(const std::filesystem::path& dir, const std::string& text, bool archive) {
  std::filesystem::create_directories(dir);
  testing::write_file(dir / "fort.1", text);
  if (archive) testing::write_file(dir / "ARYRESPd.res", testing::archive_record_one());
  Outcome outcome;
  outcome.check = testing::run_child(dir, {}, ChildLimits{10}, PEMARCH_BINARY, {"--check"});
  outcome.run = testing::run_child(dir, {}, ChildLimits{10});
  return outcome;
}

// The result line of a check's summary.
std::string result_line(const std::string& out) {
  const std::size_t at = out.find("  result");
  return at == std::string::npos ? out.substr(0, 200) : out.substr(at, out.find('\n', at) - at);
}

// The mutants the check passes (clean or warnings) that do not run to their
// end, each named with what the check and the run said; prints the tally of
// check statuses against runs that ended.
std::vector<std::string> disagreements(const std::vector<testing::Mutant>& mutants) {
  ScratchDir root;
  std::map<std::pair<int, bool>, int> tally;  // (check status, ran to its end) -> mutants
  std::vector<std::string> found;
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k = next++; k < mutants.size(); k = next++) {
      const testing::Mutant& m = mutants[k];
      const std::filesystem::path dir = root / ("case-" + std::to_string(k));
      const Outcome outcome = check_and_run(dir, m.text, m.seed->archive);
      std::filesystem::remove_all(dir);
      const int check = outcome.check.exit_status;
      const bool ended = ran_to_its_end(outcome.run);
      std::lock_guard<std::mutex> guard(lock);
      ++tally[{check, ended}];
      if ((check == check_clean || check == check_warnings) && !ended)
        found.push_back(m.seed->name + " | " + m.mutations +
                        "\n    check: " + result_line(outcome.check.out) + "\n    run: status " +
                        std::to_string(outcome.run.exit_status) + ", " +
                        outcome.run.err.substr(0, 200));
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
    pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  std::string summary = std::to_string(mutants.size()) + " mutants; check status/run ended:";
  for (const auto& [key, count] : tally)
    summary.append(" ")
        .append(std::to_string(key.first))
        .append(key.second ? "/yes " : "/no ")
        .append(std::to_string(count));
  std::printf("%s\n", summary.c_str());
  return found;
}

void expect_agreement(const std::vector<testing::Mutant>& mutants) {
  const std::vector<std::string> found = disagreements(mutants);
  EXPECT_TRUE(found.empty()) << found.size() << " of " << mutants.size()
                             << " mutants passed by the check ended fatally";
  for (std::size_t k = 0; k < found.size() && k < 20; ++k) ADD_FAILURE() << found[k];
}

TEST(CheckAgreement, RandomMutantsTheCheckPassesRunToTheirEnd) {
  int redrawn = 0;
  const std::vector<testing::Input> seeds = testing::seed_inputs();
  expect_agreement(testing::draw_mutants(
      seeds, testing::setting("PEMARCH_AGREEMENT_MUTANTS", 333),
      static_cast<std::uint64_t>(testing::setting("PEMARCH_AGREEMENT_SEED", 20270102)), redrawn));
}

TEST(CheckAgreement, EveryValueSlipTheCheckPassesRunsToItsEnd) {
  const std::vector<testing::Input> seeds = testing::seed_inputs();  // the mutants point into it
  std::vector<testing::Mutant> slips = testing::value_mutants(seeds);
#ifdef PEMARCH_BOUNDS_CHECK
  // The agreement is the check's logic, which the release build tries on
  // every slip; the sanitizer build, five times slower, on every fourth.
  std::vector<testing::Mutant> some;
  for (std::size_t k = 0; k < slips.size(); k += 4) some.push_back(slips[k]);
  slips = std::move(some);
#endif
  expect_agreement(slips);
}

TEST(CheckAgreement, DecksThatOnceDisagreedAreToldAsTheRunEnds) {
  // Each deck under tests/data/runs: the check's status and its finding, the
  // run's status.  The check makes the march's updates (not its steps) as the
  // run does, so it meets the block the file lacks and the later block's
  // fault; a heading count of 0 is legal and writes nothing, which the check
  // tells.
  struct Case {
    const char* deck;
    int check_status;
    std::string finding;
    int run_status;
  } cases[] = {
      {"check-range-within-half-step.txt", 3,
       "error: record 15 (water sound speed profile, block 2): the input ends after this line", 24},
      {"check-zero-density-block-2.txt", 3,
       "error: the march meets, at range 200 m, a floating-point fault (division by zero, "
       "invalid operation): the run would end there with exit status 73 or 65",
       65},
      {"check-no-headings.txt", 1, "warning: record 7 (heading line): no heading", 0},
      {"mode-1.txt", 0, "", 0},
      // Heading 180 marches back 4.7 km over an attenuating bottom until the
      // results overflow: the check foresees it from the growth of each step back.
      {"../array/fault.txt", 3, "error: record 11 (heading): heading 180 marches the array 4700 m "
                                "back toward the source",
       72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    ScratchDir dir;
    const Outcome outcome = check_and_run(
        dir.path(), testing::read_file(std::string(PEMARCH_TEST_DATA) + "/runs/" + c.deck), false);
    EXPECT_EQ(outcome.check.exit_status, c.check_status) << outcome.check.out;
    if (!c.finding.empty()) {
      EXPECT_NE(outcome.check.out.find("\n" + c.finding), std::string::npos) << outcome.check.out;
    }
    // Where it passes a deck, it says what no check short of the run can see.
    if (c.check_status != 3) {
      EXPECT_NE(outcome.check.out.find("  checked     setup and the march's updates"),
                std::string::npos);
    }
    EXPECT_EQ(outcome.run.exit_status, c.run_status) << outcome.run.err;
  }
}

}  // namespace
}  // namespace pemarch
