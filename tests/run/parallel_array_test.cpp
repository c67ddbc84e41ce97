// The parallel array phase: with several threads the program leaves the same
// unit-3 text, the same archive and fallback records and the same console
// output as the sequential loop (PEMARCH_THREADS=1), byte for byte, also when
// a heading in the middle of the list ends the run with a floating-point
// fault; a thread count that is not a whole number of at least 1 is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch {
namespace {

using testing::InputDeck;
using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDir;

// Record 1 of an archive: range 0.5..5 km in 10 cells, one frequency cell
// (100 Hz), one source-depth cell (20 m), 360 one-degree heading cells; the
// other records zero.
std::string archive_bytes(int n_elem) {
  const float definition[20] = {1, 0.5f, 5, 10, 100, 100, 1, 20, 20, 1, 0, 359, 360};
  const std::size_t record = 80 + 8 * static_cast<std::size_t>(n_elem);
  std::string bytes((1 + 10 * 360) * record, '\0');
  std::memcpy(bytes.data(), definition, sizeof definition);
  return bytes;
}

// Everything a run leaves: its end, its console and diagnostic streams, and
// every file of its directory.
struct Outcome {
  ProgramRun run;
  std::map<std::string, std::string> files;
};

Outcome run_with_threads(const InputDeck& deck, const std::string& threads, int archive_elements) {
  ScratchDir dir;
  dir.write("fort.1", deck.text());
  if (archive_elements > 0) dir.write("ARYRESPd.res", archive_bytes(archive_elements));
  Outcome outcome;
  outcome.run = run_program(dir, {{"PEMARCH_THREADS", threads}});
  for (const std::string& name : dir.entries()) outcome.files[name] = dir.read(name);
  return outcome;
}

void expect_same(const Outcome& parallel, const Outcome& sequential) {
  EXPECT_EQ(parallel.run.exit_status, sequential.run.exit_status);
  EXPECT_EQ(parallel.run.signal, sequential.run.signal);
  EXPECT_EQ(parallel.run.out, sequential.run.out);
  EXPECT_EQ(parallel.run.err, sequential.run.err);
  ASSERT_EQ(parallel.files.size(), sequential.files.size());
  for (const auto& [name, bytes] : sequential.files) {
    auto found = parallel.files.find(name);
    ASSERT_NE(found, parallel.files.end()) << name;
    EXPECT_TRUE(found->second == bytes) << name << " differs";
  }
}

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The thread counts compared with the sequential loop; "" is the default,
// the hardware threads.
const std::vector<std::string> thread_counts = {"2", "3", "8", ""};

// Eight headings, one of them (400 degrees) outside the archive's heading
// cells; six elements with a zero step (0.1 to 0.1 km) and, on the headings
// near 0, a negative one (0.25 back to 0.2 km).
InputDeck many_headings(const char* run_mode) {
  InputDeck deck;
  deck.source = std::string("100 20 30 ") + run_mode;
  deck.range = "1000 50 1";
  deck.rational = "1500 4 1 100";
  deck.elements = {"0 0 -6", "0", "0.1", "0.1", "0.25", "0.2", "0.6"};
  deck.headings = {"0 0 -8", "0", "45", "90", "135", "180", "225", "300", "400"};
  return deck;
}

TEST(ParallelArrayPhase, TextRecordsAreThoseOfTheSequentialLoop) {
  const InputDeck deck = many_headings("2");
  const Outcome sequential = run_with_threads(deck, "1", 0);
  ASSERT_EQ(sequential.run.exit_status, 0) << sequential.run.err;
  ASSERT_EQ(count_lines(sequential.files.at("fort.3")), 8u * 7);
  for (const std::string& threads : thread_counts) {
    SCOPED_TRACE("PEMARCH_THREADS=" + threads);
    expect_same(run_with_threads(deck, threads, 0), sequential);
  }
}

TEST(ParallelArrayPhase, ArchiveAndFallbackRecordsAreThoseOfTheSequentialLoop) {
  const InputDeck deck = many_headings("3");
  for (int archive_elements : {6, 0}) {
    SCOPED_TRACE(archive_elements ? "archive" : "fallback file");
    const Outcome sequential = run_with_threads(deck, "1", archive_elements);
    // Heading 400 is not archived: a refusal of part of the work.
    ASSERT_EQ(sequential.run.exit_status, archive_elements ? 3 : 0) << sequential.run.err;
    if (archive_elements) {
      EXPECT_NE(sequential.files.at("ARYRESPd.res"), archive_bytes(6));  // records were written
      EXPECT_NE(sequential.run.out.find("Nothing archived for heading"), std::string::npos);
    } else {
      EXPECT_EQ(sequential.files.at("ARYRESPs.res").size(), 8u * (8 + 80 + 48));
    }
    for (const std::string& threads : thread_counts) {
      SCOPED_TRACE("PEMARCH_THREADS=" + threads);
      expect_same(run_with_threads(deck, threads, archive_elements), sequential);
    }
  }
}

// Heading 180, the third of five, marches its 48 elements back towards the
// source, to 100 m from it: over a strongly attenuating bottom (5 dB per
// wavelength) each step back amplifies what the forward march attenuated,
// until the field no longer fits its reals.  The sequential run writes
// headings 0 and 90, the start of heading 180, then the fault's diagnostic.
TEST(ParallelArrayPhase, AFaultInAMiddleHeadingEndsTheRunAsInTheSequentialLoop) {
  for (const char* run_mode : {"2", "3"}) {
    SCOPED_TRACE(std::string("run mode ") + run_mode);
    InputDeck deck;
    deck.source = std::string("100 20 30 ") + run_mode;
    deck.range = "4800 50 1";
    deck.rational = "1500 4 1 100";
    deck.elements = {"0 4.7 48"};
    deck.headings = {"0 0 -5", "0", "90", "180", "270", "45"};
    deck.blocks[0].bottom_attenuation = {"0 5"};
    const int archive_elements = run_mode[0] == '3' ? 48 : 0;
    const Outcome sequential = run_with_threads(deck, "1", archive_elements);
    ASSERT_NE(sequential.run.exit_status, 0);
    EXPECT_EQ(sequential.run.signal, 0);
    EXPECT_NE(sequential.run.err.find("floating"), std::string::npos) << sequential.run.err;
    if (run_mode[0] == '2') {
      // Two whole headings and the start of the third.
      const std::string& text = sequential.files.at("fort.3");
      EXPECT_GT(count_lines(text), 2u * 49 + 1);
      EXPECT_LT(count_lines(text), 3u * 49);
      EXPECT_NE(text.find("\n   180.0000       4800.000"), std::string::npos);
      EXPECT_EQ(text.find("\n   270.0000"), std::string::npos);
    } else {
      // Headings 0 and 90 archived, in range cell 9 and heading cells 1 and 91.
      const std::string& archive = sequential.files.at("ARYRESPd.res");
      const std::size_t record = 80 + 8 * 48;
      int written = 0;
      for (std::size_t r = 1; r < archive.size() / record; ++r)
        written += archive.compare(r * record, record, std::string(record, '\0')) != 0;
      EXPECT_EQ(written, 2);
    }
    for (const std::string& threads : thread_counts) {
      SCOPED_TRACE("PEMARCH_THREADS=" + threads);
      expect_same(run_with_threads(deck, threads, archive_elements), sequential);
    }
  }
}

TEST(ParallelArrayPhase, AThreadCountThatIsNotAPositiveWholeNumberIsRefused) {
  const InputDeck deck = many_headings("2");
  for (const char* threads : {"0", "-2", "two", "4x", "99999999999999999999"}) {
    SCOPED_TRACE(threads);
    const Outcome outcome = run_with_threads(deck, threads, 0);
    EXPECT_EQ(outcome.run.exit_status, 2);  // as --threads with that value
    EXPECT_EQ(outcome.run.out,
              std::string("    PEMARCH_THREADS must be a whole number of at least 1, found '") +
                  threads + "'\r\n");
    EXPECT_EQ(outcome.files.count("fort.3"), 0u);
  }
}

}  // namespace
}  // namespace pemarch
