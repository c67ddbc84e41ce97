// The choice of the precision: --precision float|double|auto and
// PEMARCH_PRECISION (the option wins), auto taking the double engine exactly
// where the bound E = steps x 2^-24 / (k_ref dz)^2 exceeds 0.025, with the
// files of the engine it took, byte for byte; refusals of other words; and an
// input that can be read only once.  The decks are the flat 200 m guide of
// the wedge's medium (25 Hz, bottom 1700 m/s, density 1.5).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "state/model_state.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::crlf_lines;
using testing::EnvList;
using testing::InputDeck;
using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

InputDeck flat_guide(const char* range, const char* depth) {
  InputDeck deck;
  deck.source = "25.0 100.0 150.0 1";
  deck.range = range;
  deck.depth = depth;
  deck.rational = "1500.0 6 1 0.0";
  deck.bathymetry = {"0.0 200.0", "-1 0"};
  deck.blocks.front().bottom_attenuation = {"0.0 0.5", "150.0 0.5", "195.0 10.0"};
  return deck;
}

struct Outcome {
  ProgramRun run;
  std::string tl, field;
};

Outcome run_deck(const InputDeck& deck, const EnvList& env, const std::vector<std::string>& args,
                 const std::string& program = PEMARCH_BINARY) {
  ScratchDir dir;
  dir.write("fort.1", deck.text());
  Outcome o{run_program(dir, env, args, 120, program), "", ""};
  if (dir.exists("fort.2")) o.tl = dir.read("fort.2");
  if (dir.exists("fort.3")) o.field = dir.read("fort.3");
  return o;
}

bool is_single_precision_build() { return sizeof(Real) == sizeof(float); }

TEST(Precision, AutoTakesDoubleExactlyWhereTheBoundIsExceeded) {
  if (!is_single_precision_build()) GTEST_SKIP() << "the double program has one engine";
  struct Case {
    const char* range;
    const char* depth;
    const char* note;  // the console under auto; empty: float was chosen
  } cases[] = {
      // 800 steps on dz 0.5 m: E = 0.0174, float.
      {"4000.0 5.0 10", "400.0 0.5 4 300.0", ""},
      // 1600 steps: E = 0.0348, double.
      {"4000.0 2.5 20", "400.0 0.5 4 300.0",
       "    Precision: double (E = 0.0348 > 0.025: float would lose accuracy on this grid)."},
      // 1000 steps on dz 0.1 m: E = 0.544.
      {"1000.0 1.0 50", "400.0 0.1 20 300.0",
       "    Precision: double (E = 0.544 > 0.025: float would lose accuracy on this grid)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth + std::string(" / ") + c.range);
    const InputDeck deck = flat_guide(c.range, c.depth);
    const Outcome automatic = run_deck(deck, {}, {});
    const Outcome single = run_deck(deck, {}, {"--precision", "float"});
    const Outcome wide = run_deck(deck, {}, {"--precision", "double"});
    ASSERT_EQ(automatic.run.exit_status, 0) << automatic.run.err;
    EXPECT_NE(single.tl, wide.tl);  // the engines can be told apart by their files
    const bool chose_double = *c.note != '\0';
    const Outcome& expected = chose_double ? wide : single;
    EXPECT_EQ(automatic.tl, expected.tl);
    EXPECT_EQ(automatic.field, expected.field);
    EXPECT_EQ(automatic.run.out, chose_double ? crlf_lines({c.note}) : "");
    EXPECT_EQ(automatic.run.err, "");
    // Asked for, neither engine announces itself.
    EXPECT_EQ(single.run.out.find("Precision"), std::string::npos) << single.run.out;
    EXPECT_EQ(wide.run.out, "");
  }
}

TEST(Precision, TheOptionWinsOverTheVariableAndOtherWordsAreRefused) {
  if (!is_single_precision_build()) GTEST_SKIP() << "the double program has one engine";
  // 1600 steps on dz 0.5 m: auto takes double.
  const InputDeck deck = flat_guide("4000.0 2.5 20", "400.0 0.5 4 300.0");
  const std::string single = run_deck(deck, {}, {"--precision", "float"}).tl;
  const std::string wide = run_deck(deck, {}, {"--precision", "double"}).tl;
  const std::string refusal =
      crlf_lines({"    PEMARCH_PRECISION must be float, double or auto, found 'quad'"});
  struct Case {
    const char* variable;  // nullptr: unset
    std::vector<std::string> args;
    const std::string* files;  // the engine's fort.2, or nullptr: no file
    int exit_status;
    const std::string* console;  // nullptr: not checked
  } cases[] = {
      {"float", {}, &single, 0, nullptr},
      {"double", {"--precision", "float"}, &single, 0, nullptr},
      {"auto", {}, &wide, 0, nullptr},
      {"", {}, &wide, 0, nullptr},  // empty: unset
      {"quad", {"--precision=double"}, &wide, 0, nullptr},
      {"quad", {}, nullptr, 2, &refusal},  // as the option would be refused
      {"quad", {"--strict"}, nullptr, 2, &refusal},
      {nullptr, {"--precision", "quad"}, nullptr, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.variable ? c.variable : "(unset)") << " "
                                      << (c.args.empty() ? "" : c.args.back()));
    EnvList env;
    if (c.variable) env.push_back({"PEMARCH_PRECISION", c.variable});
    const Outcome o = run_deck(deck, env, c.args);
    EXPECT_EQ(o.run.exit_status, c.exit_status) << o.run.err;
    EXPECT_EQ(o.tl, c.files ? *c.files : "");
    if (c.console) {
      EXPECT_EQ(o.run.out, *c.console);
    }
    if (c.exit_status == 2 && !c.console) {
      EXPECT_EQ(o.run.err.rfind(testing::diagnostic_tag() + "--precision: 'quad' is not float, double or auto\n", 0),
                0u)
          << o.run.err;
    }
  }
}

#ifdef PEMARCH_DOUBLE_BINARY
TEST(Precision, PemarchDoubleIsPemarchWithPrecisionDouble) {
  const InputDeck deck = flat_guide("4000.0 5.0 10", "400.0 0.5 4 300.0");
  const Outcome wide = run_deck(deck, {}, {"--precision", "double"});
  const Outcome alias = run_deck(deck, {{"PEMARCH_PRECISION", "float"}}, {}, PEMARCH_DOUBLE_BINARY);
  EXPECT_EQ(alias.run.exit_status, 0);
  EXPECT_EQ(alias.tl, wide.tl);
  EXPECT_EQ(alias.field, wide.field);
  const Outcome refused = run_deck(deck, {}, {"--precision", "float"}, PEMARCH_DOUBLE_BINARY);
  EXPECT_EQ(refused.run.exit_status, 2);
  EXPECT_EQ(refused.tl, "");
}
#endif

TEST(Precision, AnInputReadOnceRunsFloatWithANote) {
  // A pipe cannot be read twice: auto takes float, says so on the standard
  // error stream, and the run reads the pipe as it always has.
  const InputDeck deck = flat_guide("1000.0 1.0 50", "400.0 0.1 20 300.0");
  const Outcome single = run_deck(deck, {}, {"--precision", "float"});
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "deck.fifo").c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(dir / "deck.fifo") << deck.text(); });
  const ProgramRun run = run_program(dir, {{"FORT1", "deck.fifo"}});
  writer.join();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, is_single_precision_build()
                         ? testing::diagnostic_tag() + "--precision auto takes float: the input deck.fifo is a pipe, "
                           "read once (give --precision double for a fine grid)\n"
                         : "");
  if (is_single_precision_build()) {
    EXPECT_EQ(dir.read("fort.2"), single.tl);
  }
}

}  // namespace
}  // namespace pemarch
