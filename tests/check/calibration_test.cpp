// The warnings against outcomes, both sides from one table of decks: each
// slip (tests/data/slips) is named by --check with the record it is made in
// and, where its results would be plainly wrong, by the run too; each sound
// deck (every example, every deck under tests/data that ran cleanly before
// these checks, the surface source, a step contractive to within 1 dB over
// its run) stays quiet in the run, also under --strict, and gets none of the
// calibrated findings from --check.  The messages are read from the run
// report, by id and record line, as scripts read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "state/model_state.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

const std::string data = std::string(PEMARCH_TEST_DATA) + "/";
const std::string source = std::string(PEMARCH_SOURCE_DIR) + "/";

struct Said {
  std::string id;
  long line;  // 0: no line
};

// The messages of a run report, in order: each {"id": "...", ..., "record":
// null or {"line": N, ...}.
std::vector<Said> messages_of(const std::string& report) {
  std::vector<Said> said;
  const std::string id_key = "{\"id\": \"", record_key = "\"record\": ", line_key = "{\"line\": ";
  for (std::size_t at = report.find(id_key); at != std::string::npos;
       at = report.find(id_key, at + 1)) {
    const std::size_t start = at + id_key.size();
    Said s{report.substr(start, report.find('"', start) - start), 0};
    const std::size_t record = report.find(record_key, start) + record_key.size();
    if (report.compare(record, line_key.size(), line_key) == 0) {
      const char* digits = report.c_str() + record + line_key.size();
      s.line = std::strtol(digits, nullptr, 10);
    }
    said.push_back(s);
  }
  return said;
}

struct Outcome {
  int status;
  std::vector<Said> said;
  std::string out;
};

Outcome run_with_report(const std::string& deck, std::vector<std::string> args) {
  ScratchDir dir;
  args.insert(args.end(), {"--no-progress", "--report", "report.json", deck});
  const ProgramRun run = run_program(dir, {}, args, 120);
  return {run.exit_status, messages_of(dir.read("report.json")), run.out};
}

bool has(const std::vector<Said>& said, const std::string& id, long line) {
  for (const Said& s : said)
    if (s.id == id && (line == 0 || s.line == line)) return true;
  return false;
}

std::string listed(const std::vector<Said>& said) {
  std::string text;
  for (const Said& s : said) text += s.id + "@" + std::to_string(s.line) + " ";
  return text;
}

TEST(Calibration, EverySlipIsNamedWithItsRecord) {
  struct Slip {
    const char* deck;
    const char* id;  // the finding of --check
    long line;       // its record
    int check_status;
    int run_status;      // under --strict
    const char* run_id;  // what the run says of it (at the same record), or nullptr
  };
  // Float marches the array of array-back.txt into an overflow; double holds it.
  const bool single = sizeof(Real) == sizeof(float);
  const Slip slips[] = {
      {"water-speed-15000.txt", "water_speed_implausible", 8, 1, 4, "water_speed_implausible"},
      {"water-speed-km.txt", "water_speed_implausible", 8, 1, 4, "water_speed_implausible"},
      {"bottom-speed-17000.txt", "bottom_speed_implausible", 10, 1, 4, "bottom_speed_implausible"},
      {"density-kg.txt", "density_implausible", 12, 1, 4, "density_implausible"},
      {"density-17.txt", "density_implausible", 12, 1, 4, "density_implausible"},
      {"attenuation-negative.txt", "attenuation_negative", 14, 1, 4, "field_grew"},
      {"seafloor-below-grid.txt", "seafloor_below_grid", 6, 1, 4, "seafloor_below_grid"},
      {"receiver-below-grid.txt", "receiver_below_grid", 2, 1, 4, "receiver_below_grid"},
      {"plot-below-grid.txt", "plot_below_grid", 4, 1, 4, "plot_below_grid"},
      {"bathymetry-backwards.txt", "bathymetry_backwards", 8, 1, 0, nullptr},
      {"profile-backwards.txt", "profile_depths_backwards", 10, 1, 0, nullptr},
      {"offsets-in-metres.txt", "offsets_in_metres", 6, 1, 0, nullptr},
      {"no-headings.txt", "no_headings", 7, 1, 0, nullptr},
      // The run's own refusals, named with their record.
      {"source-line-typo.txt", "read_not_a_number", 2, 3, 3, "source_line_values"},
      {"source-line-blank.txt", "source_line_values", 2, 3, 3, "source_line_values"},
      {"grid-depth-negative.txt", "grid_depth", 4, 3, 3, "grid_depth"},
      {"receiver-negative.txt", "receiver_depth", 2, 3, 3, "receiver_depth"},
      // Setup's arithmetic faults: the run ends with the fault's diagnostic,
      // --check names the value and its record.
      {"frequency-zero.txt", "setup_fault", 2, 3, 73, nullptr},
      {"frequency-negative.txt", "setup_fault", 2, 3, 65, nullptr},
      {"water-speed-zero.txt", "setup_fault", 8, 3, 73, nullptr},
      {"density-zero.txt", "setup_fault", 12, 3, 65, nullptr},
      // The march: a step that may grow the field, an array marched back.
      {"step-amplifies.txt", "step_amplifies", 5, 1, 4, "step_amplifies"},
      // Beyond what the results hold, --check foresees the overflow: an error.
      {"array-back.txt", single ? "array_back_overflows" : "array_marched_back", 7, single ? 3 : 1,
       single ? 72 : 4, "array_marched_back"},
      {"../precision/amplifying-step.txt", "step_pole", 5, 1, 4, "step_pole"},
      {"../array/fault.txt", "array_back_overflows", 11, 3, 72, "array_marched_back"},
  };
  for (const Slip& s : slips) {
    SCOPED_TRACE(s.deck);
    const std::string deck = data + "slips/" + s.deck;
    const Outcome check = run_with_report(deck, {"--check"});
    EXPECT_EQ(check.status, s.check_status) << check.out;
    EXPECT_TRUE(has(check.said, s.id, s.line)) << listed(check.said) << check.out;
    const Outcome run = run_with_report(deck, {"--strict"});
    EXPECT_EQ(run.status, s.run_status) << run.out;
    if (s.run_id != nullptr) {
      const long line = std::string(s.run_id) == "field_grew" ? 0 : s.line;
      EXPECT_TRUE(has(run.said, s.run_id, line)) << listed(run.said) << run.out;
    } else if (s.run_status == 0) {
      EXPECT_TRUE(run.said.empty()) << listed(run.said);
    }
  }
  // The run names the typo of record 2 as --check does.
  const Outcome typo = run_with_report(data + "slips/source-line-typo.txt", {});
  EXPECT_NE(typo.out.find("Source line (record 2) must hold frequency, source depth and "
                          "receiver depth: item 1, \"10O.0\", is not a number"),
            std::string::npos)
      << typo.out;
}

TEST(Calibration, SoundDecksStayQuiet) {
  // Every example and every deck under tests/data that ran without a console
  // message before (the slips of tests/data/check excepted, which show one
  // mistake each for --check), and the sound decks of tests/data/sound.
  const std::vector<std::string> decks = {
      source + "examples/pekeris/input.txt",
      source + "examples/wedge/input-30m.txt",
      source + "examples/wedge/input-150m.txt",
      source + "examples/array/input.txt",
      source + "examples/archive/input.txt",
      data + "check/clean.txt",
      data + "archive/run-50hz.txt",
      data + "archive/run-100hz.txt",
      data + "archive/run-4-elements.txt",
      data + "array/archive.txt",
      data + "array/full-circle.txt",
      data + "array/half-circle.txt",
      data + "array/march.txt",
      data + "array/mixed.txt",
      data + "runs/elements-2.txt",
      data + "runs/freq-85hz.txt",
      data + "runs/long-array.txt",
      data + "runs/mode-1.txt",
      data + "runs/console-pipe.txt",
      data + "sound/surface-source.txt",
      data + "sound/step-contractive.txt",
  };
  // The findings that the calibration concerns: none of them on a sound deck.
  const char* calibrated[] = {"step_amplifies",
                              "step_pole",
                              "array_marched_back",
                              "water_speed_implausible",
                              "bottom_speed_implausible",
                              "density_implausible",
                              "attenuation_negative",
                              "seafloor_below_grid",
                              "receiver_below_grid",
                              "plot_below_grid",
                              "bathymetry_backwards",
                              "profile_depths_backwards",
                              "offsets_in_metres",
                              "no_headings",
                              "field_grew"};
  for (const std::string& deck : decks) {
    SCOPED_TRACE(deck);
    const Outcome run = run_with_report(deck, {"--strict"});
    EXPECT_EQ(run.status, 0) << run.out;
    for (const Said& s : run.said) EXPECT_EQ(s.id, "precision_double") << run.out;
    const Outcome check = run_with_report(deck, {"--check"});
    for (const char* id : calibrated) EXPECT_FALSE(has(check.said, id, 0)) << id << check.out;
  }
  // The examples are clean in --check too.
  for (const char* example :
       {"examples/pekeris/input.txt", "examples/wedge/input-30m.txt", "examples/array/input.txt"}) {
    SCOPED_TRACE(example);
    const Outcome check = run_with_report(source + example, {"--check"});
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

}  // namespace
}  // namespace pemarch
