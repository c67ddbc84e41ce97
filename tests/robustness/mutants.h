// Inputs mutated from the bundled examples and typical decks, for the tests
// that run the program on thousands of them (mutation_test.cpp: every run
// ends cleanly; check_agreement_test.cpp: --check agrees with the run).
//
// The generator is seeded and deterministic.  Inputs whose run is long by
// their own choice are not generated: seeds are cut to a short range first,
// and a mutation that asks for more than `work_budget` grid points x range
// steps x terms (run_cost.h) is drawn again.  So a timeout is always a fault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace pemarch::testing {

inline constexpr double seed_budget = 6e5;  // work of a seed after its range is cut
inline constexpr double work_budget =
    2e6;  // of a mutated input: at most ~0.3 s under the sanitizers

struct Input {
  std::string name;
  std::string text;
  bool archive = false;  // run with a prepared results archive in the directory
};

// The results archive a run in mode 3 finds: record 1 for six elements, with
// range cells 0..1 km (3), frequency 100..150 Hz (2), source depth 30 m (1)
// and one-degree heading cells; no data record yet, so every write extends it.
std::string archive_record_one();

// The bundled examples and a few typical decks, each cut to the seed budget.
std::vector<Input> seed_inputs();

// Draws from the standard's fully specified 64-bit Mersenne twister, so that
// the same seed gives the same inputs with every standard library.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return n == 0 ? 0 : engine_() % n; }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class T>
  const T& pick(const std::vector<T>& choices) {
    return choices[below(choices.size())];
  }

 private:
  std::mt19937_64 engine_;
};

// One mutation of the text; returns what it did.
std::string mutate(Draw& draw, std::string& text);

// A mutated input: its seed, its text and what was done to it.
struct Mutant {
  const Input* seed;
  std::string text;
  std::string mutations;
};

// `count` inputs of one to three mutations each of a seed, within the work
// budget; `redrawn` counts those drawn again for asking for a long run.
std::vector<Mutant> draw_mutants(const std::vector<Input>& seeds, int count, std::uint64_t seed,
                                 int& redrawn);

// Every number of every seed replaced in turn by each of a few values a slip
// gives (zero, its negative, a half, a thousandth, ten times it), one at a
// time; those that ask for a long run are left out.
std::vector<Mutant> value_mutants(const std::vector<Input>& seeds);

// An integer setting from the environment, or `fallback`.
int setting(const char* name, int fallback);

}  // namespace pemarch::testing
