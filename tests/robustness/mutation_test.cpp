// Bad input never crashes the program: thousands of input files mutated from
// the bundled examples and typical inputs (truncated, lines deleted, swapped
// or repeated, values replaced by huge, tiny, negative, zero or non-numeric
// text, very long lines, binary bytes) each end normally, with a refusal on
// the console, or with a fatal status and its one diagnostic line, and output files of
// whole records; no signal, no sanitizer report, no timeout.  Inputs found by
// fuzzing (tools/fuzz/) are kept as cases of their own.
//
// The generator (mutants.h) is seeded and deterministic, and draws no input
// whose run is long by its own choice, so a timeout is always a fault.
// The full-size run is made in the build with checked array indices (the
// sanitizer build); other builds make a short one.  PEMARCH_MUTATIONS sets
// the number of inputs, PEMARCH_MUTATION_SEED the generator's seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "robustness/child_run.h"
#include "robustness/mutants.h"
#include "robustness/run_checks.h"
#include "robustness/run_cost.h"
#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ChildLimits;
using testing::ChildRun;
using testing::Input;
using testing::ScratchDir;

// The double-precision build shares the reading, the checks and the files
// with the single-precision one: a third of the inputs is enough there.
#ifdef PEMARCH_BOUNDS_CHECK
constexpr int default_mutations = sizeof(Real) == 4 ? 3000 : 1000;
#else
constexpr int default_mutations = 400;
#endif
constexpr int time_limit_seconds = 10;

// ---- running -----------------------------------------------------------------

using Case = testing::Mutant;

struct Failure {
  std::string name;
  std::string mutations;
  std::vector<std::string> problems;
  std::string err;
  std::string kept_as;
};

// Runs every case in its own directory, several at a time; returns the
// failures and prints how many runs ended with each status.
std::vector<Failure> run_cases(const std::vector<Case>& cases, const std::string& record_one) {
  ScratchDir root;
  const std::filesystem::path keep =
      std::filesystem::temp_directory_path() / "pemarch-mutation-failures";
  std::vector<Failure> failures;
  std::map<int, int> statuses;  // exit status (or minus the signal) -> runs
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k = next++; k < cases.size(); k = next++) {
      const Case& c = cases[k];
      const std::filesystem::path dir = root / ("case-" + std::to_string(k));
      std::filesystem::create_directory(dir);
      testing::write_file(dir / "fort.1", c.text);
      if (c.seed->archive) testing::write_file(dir / "ARYRESPd.res", record_one);
      const ChildRun run = testing::run_child(dir, {}, ChildLimits{time_limit_seconds});
      std::vector<std::string> problems = testing::run_end_problems(run);
      for (auto& p : testing::output_file_problems(
               dir, c.seed->archive ? record_one.substr(0, 80) : std::string()))
        problems.push_back(p);
      std::filesystem::remove_all(dir);
      std::lock_guard<std::mutex> guard(lock);
      ++statuses[run.signal != 0 ? -run.signal : run.exit_status];
      if (!problems.empty()) {
        std::filesystem::create_directories(keep);
        const std::filesystem::path kept = keep / ("case-" + std::to_string(k) + ".txt");
        testing::write_file(kept, c.text);
        failures.push_back(
            {c.seed->name, c.mutations, problems, run.err.substr(0, 600), kept.string()});
      }
    }
  };
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  std::string summary = "exit statuses:";
  for (auto [status, runs] : statuses)
    summary.append(" ").append(std::to_string(status)).append(" (").append(std::to_string(runs)).append(")");
  std::printf("%s\n", summary.c_str());
  return failures;
}

void expect_no_failures(const std::vector<Failure>& failures, std::size_t total) {
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << total << " inputs failed";
  for (std::size_t k = 0; k < failures.size() && k < 20; ++k) {
    const Failure& f = failures[k];
    std::string problems;
    for (const auto& p : f.problems) problems += "\n    " + p;
    ADD_FAILURE() << f.name << " | " << f.mutations << problems << "\n  input kept as " << f.kept_as
                  << "\n  stderr: " << f.err;
  }
}

// Inputs that fuzzing found, each with what it did before the fix
// (tools/fuzz/README.md says how a finding becomes a case here).
const std::vector<Input>& found_inputs() {
  static const std::vector<Input> inputs = {
      // The check that the source's second grid point is on the grid added 1
      // to a source index saturated at the integer maximum: signed overflow.
      {"source depth beyond the integer range",
       "Line\n100.0 300000000000000000.0 50.0 3  z), depth (m), receiver depth (m), run mode\n"
       "200 10.0 1 r2)\n200.0 0.2 10 100.0   d)\n1500.0 4 1 10.0  )\n0.0 0.5 6 nts\n"
       "0.0 135.0 4 es\n0.0 100.0    \n-1 0\n0.0 1500.0 \xdf  \n-F 0\n0.0 1600.0    )\n-1 0\n"
       "0.0 1    \n-1 0\n0.0 0.5%  th)\n50.0 0.5\n95.0 10.0\n-1 0\n"},
  };
  return inputs;
}

TEST(Mutation, InputsFoundByFuzzingEndCleanly) {
  std::vector<Case> cases;
  for (const Input& input : found_inputs()) cases.push_back({&input, input.text, "as found"});
  expect_no_failures(run_cases(cases, testing::archive_record_one()), cases.size());
}

TEST(Mutation, MutatedInputsEndCleanly) {
  const std::vector<Input> seeds = testing::seed_inputs();
  for (const Input& seed : seeds) {
    ScratchDir scratch;
    testing::write_file(scratch / "seed.txt", seed.text);
    const double work = testing::estimated_work((scratch / "seed.txt").string());
    ASSERT_GT(work, 0) << seed.name << " does not reach the march";
    ASSERT_LE(work, testing::seed_budget) << seed.name;
  }
  ::unsetenv("FORT1");

  const int count = testing::setting("PEMARCH_MUTATIONS", default_mutations);
  int redrawn = 0;
  const std::vector<Case> cases = testing::draw_mutants(
      seeds, count,
      static_cast<std::uint64_t>(testing::setting("PEMARCH_MUTATION_SEED", 20261222)), redrawn);
  std::printf("%d mutated inputs (%d redrawn for asking for a long run)\n", count, redrawn);

  expect_no_failures(run_cases(cases, testing::archive_record_one()), cases.size());
}

}  // namespace
}  // namespace pemarch
