// A run of several source depths (--source-depths) against one run per depth:
// every depth's files are the bytes of the run of the input with that source
// depth alone, in run mode 1 (a sloping seafloor and a second environment
// block), run mode 2 (mirror pairs, repeats, zero and negative element
// steps) and run mode 3 (the archive's cells by depth; the fallback file's
// records heading by heading, the depths in turn), and one depth alone, with
// 1, 2 and 8 threads, in the machine's arithmetic and the portable one.  A depth its own run
// would refuse is refused alone, with its message, and a fault ends the run
// as the first depth's own run ends it.  Each message about one depth (its
// refusal, its field's growth, its archive cell, in the batched array phase
// too) comes after a record naming the depth and carries it in the report;
// the whole run's messages name none, nor does a run of one depth.  The
// command line refuses a list it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"

namespace pemarch {
namespace {

using testing::read_file;
using testing::run_program;
using testing::ScratchDir;

const std::filesystem::path data = PEMARCH_TEST_DATA;

// The deck with the source depth of record 2 (its second value) replaced.
std::string with_source_depth(const std::string& deck, const std::string& depth) {
  std::istringstream in(deck);
  std::string out, line;
  for (int record = 1; std::getline(in, line); ++record) {
    if (record == 2) {
      std::istringstream values(line);
      std::string freq, old, rest;
      values >> freq >> old;
      std::getline(values, rest);
      line = freq + " " + depth + rest;
    }
    out += line + "\n";
  }
  return out;
}

std::string joined(const std::vector<std::string>& depths) {
  std::string list;
  for (const std::string& d : depths) list += (list.empty() ? "" : ",") + d;
  return list;
}

// An archive with one range and frequency cell, source-depth cells 10, 30,
// 50 m and 360 heading cells, for the 5 elements of archive.txt.
void make_archive(const ScratchDir& dir) {
  const std::string command = std::string(PEMARCH_ARCHIVE_TOOL) + " create '" +
                              (dir / "ARYRESPd.res").string() +
                              "' --elements 5 --range 1 1 1 --freq 100 100 1 --depth 10 50 3 "
                              "--headings 360 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

struct Case {
  const char* deck;
  int run_mode;
  bool archive;  // run mode 3 into an archive (else its fallback file)
  std::vector<std::string> depths;
  std::vector<int> threads;
  const char* tag = "";  // tells cases of one run mode apart
};
const Case cases[] = {
    {"array/march.txt", 1, false, {"15", "4.5", "62.25"}, {1}},
    {"array/march.txt", 1, false, {"33"}, {1}},  // one depth: the one-field step
    {"array/mixed.txt", 2, false, {"20", "3", "71.5"}, {1, 2, 8}},
    {"array/archive.txt", 3, true, {"10", "30", "50"}, {1, 8}},
    // Both on cell edges: each depth tells its own, as its own run does.
    {"array/archive.txt", 3, true, {"20", "40"}, {1}, "_edges"},
    {"array/archive.txt", 3, false, {"10", "30"}, {1}},
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// The record that names a depth before its message, in a run of several.
std::string depth_line(const std::string& depth) { return " Source depth " + depth + " m:\r\n"; }

// The console of the depths together: the depths' own consoles line by
// line, the depths in turn (each line is a message of one heading), each
// named by its depth when there are several.
std::string interleaved(const std::vector<std::string>& consoles,
                        const std::vector<std::string>& depths) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& console : consoles) lines.push_back(lines_of(console));
  std::string out;
  for (std::size_t i = 0; i < lines.front().size(); ++i)
    for (std::size_t d = 0; d < lines.size(); ++d)
      if (i < lines[d].size())
        out += (depths.size() > 1 ? depth_line(depths[d]) : "") + lines[d][i];
  return out;
}

// The records of a fallback file, each with its two length fields.
std::vector<std::string> fallback_records(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    records.push_back(bytes.substr(at, length + 8));
    at += length + 8;
  }
  return records;
}

class SourceDepths : public ::testing::TestWithParam<Case> {};

TEST_P(SourceDepths, EveryDepthHasTheFilesOfItsOwnRun) {
  const Case& c = GetParam();
  const std::string deck = read_file(data / c.deck);
  for (const char* portable : {"0", "1"}) {
    // Each depth alone.
    std::vector<std::unique_ptr<ScratchDir>> alone;
    std::vector<std::string> consoles;
    int status = -1;
    for (const std::string& depth : c.depths) {
      alone.push_back(std::make_unique<ScratchDir>());
      alone.back()->write("fort.1", with_source_depth(deck, depth));
      if (c.archive) make_archive(*alone.back());
      const testing::ProgramRun run =
          run_program(*alone.back(), {{"PEMARCH_PORTABLE", portable}, {"PEMARCH_THREADS", "1"}});
      ASSERT_TRUE(status < 0 || run.exit_status == status);
      ASSERT_EQ(run.err, "");
      status = run.exit_status;
      consoles.push_back(run.out);
    }
    for (int threads : c.threads) {
      SCOPED_TRACE(::testing::Message()
                   << c.deck << ", PEMARCH_PORTABLE=" << portable << ", " << threads << " threads");
      ScratchDir dir;
      dir.write("fort.1", deck);
      if (c.archive) make_archive(dir);
      const testing::ProgramRun run =
          run_program(dir, {{"PEMARCH_PORTABLE", portable}},
                      {"--threads", std::to_string(threads), "--source-depths", joined(c.depths)});
      EXPECT_EQ(run.exit_status, status) << run.out << run.err;
      EXPECT_EQ(run.out, interleaved(consoles, c.depths));
      EXPECT_EQ(run.err, "");
      if (c.run_mode == 3 && c.archive) {
        // The depths' records in their own cells of the one archive: the
        // archive the runs one after another fill.
        ScratchDir sequential;
        make_archive(sequential);
        for (const std::string& depth : c.depths) {
          sequential.write("fort.1", with_source_depth(deck, depth));
          ASSERT_EQ(run_program(sequential, {{"PEMARCH_PORTABLE", portable}}).exit_status, status);
        }
        EXPECT_TRUE(dir.read("ARYRESPd.res") == sequential.read("ARYRESPd.res"));
      } else if (c.run_mode == 3) {
        // Heading by heading, each depth's record as its own run appends it.
        const auto together = fallback_records(dir.read("ARYRESPs.res"));
        const std::size_t k = c.depths.size();
        for (std::size_t d = 0; d < k; ++d) {
          const auto own = fallback_records(alone[d]->read("ARYRESPs.res"));
          ASSERT_EQ(together.size(), own.size() * k);
          for (std::size_t f = 0; f < own.size(); ++f)
            EXPECT_TRUE(together[f * k + d] == own[f]) << "depth " << d << ", heading " << f;
        }
      } else {
        std::vector<std::string> expected_entries = {"fort.1"};
        for (std::size_t d = 0; d < c.depths.size(); ++d) {
          const std::string sub = "z" + c.depths[d];
          expected_entries.push_back(sub);
          for (const char* unit : {"fort.2", "fort.3"}) {
            if (c.run_mode == 2 && std::string(unit) == "fort.2") continue;
            EXPECT_TRUE(dir.read(sub + "/" + unit) == alone[d]->read(unit))
                << sub << "/" << unit << " differs";
          }
        }
        std::sort(expected_entries.begin(), expected_entries.end());
        EXPECT_EQ(dir.entries(), expected_entries);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RunModes, SourceDepths, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "mode" + std::to_string(info.param.run_mode) +
                                  (info.param.run_mode == 3
                                       ? (info.param.archive ? "_archive" : "_fallback")
                                       : "") +
                                  (info.param.depths.size() == 1 ? "_one_depth" : "") +
                                  info.param.tag;
                         });

TEST(SourceDepthsRun, ADepthItsOwnRunWouldRefuseIsRefusedAlone) {
  const std::string deck = read_file(data / "array/mixed.txt");  // grid to 139 m
  ScratchDir alone;
  alone.write("fort.1", with_source_depth(deck, "20"));
  ASSERT_EQ(run_program(alone).exit_status, 0);
  ScratchDir refused;
  refused.write("fort.1", with_source_depth(deck, "500"));
  const testing::ProgramRun own_refusal = run_program(refused);
  ASSERT_EQ(own_refusal.exit_status, 3);

  ScratchDir dir;
  dir.write("fort.1", deck);
  const testing::ProgramRun run = run_program(dir, {}, {"--source-depths", "500,20,-1"});
  // Both refusals as the depths' own runs print them, each after the record
  // naming its depth, then the run of the other.
  ScratchDir below;
  below.write("fort.1", with_source_depth(deck, "-1"));
  EXPECT_EQ(run.out,
            depth_line("500") + own_refusal.out + depth_line("-1") + run_program(below).out);
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fort.1", "z20"}));
  EXPECT_TRUE(dir.read("z20/fort.3") == alone.read("fort.3"));

  // None left: the refusals, and nothing written.
  ScratchDir none;
  none.write("fort.1", deck);
  const testing::ProgramRun stopped = run_program(none, {}, {"--source-depths", "500,-1"});
  EXPECT_EQ(stopped.exit_status, 3);
  EXPECT_EQ(stopped.out, run.out);
  EXPECT_EQ(none.entries(), (std::vector<std::string>{"fort.1"}));
}

// The source depth the report gives the n-th message of `id` (0-based), as
// written: a number or null; empty when there is no such message.
std::string report_depth(const std::string& report, const std::string& id, int n = 0) {
  std::size_t at = 0;
  for (int k = 0; k <= n; ++k) {
    at = report.find("{\"id\": \"" + id + "\"", at == 0 ? 0 : at + 1);
    if (at == std::string::npos) return "";
  }
  const std::string key = "\"source_depth\": ";
  const std::size_t value = report.find(key, at) + key.size();
  return report.substr(value, report.find('}', value) - value);
}

TEST(SourceDepthsRun, EachMessageAboutOneDepthNamesItsDepth) {
  // A negative bottom attenuation grows the field of the sources at 20 and
  // 90 m; the one on the surface point is not judged, the one at 300 m lies
  // below the grid, and the receiver below the grid is a warning of every depth.
  std::string deck = with_source_depth(read_file(data / "slips/attenuation-negative.txt"), "20");
  deck.replace(deck.find(" 30.0 1 "), 8, " 200.0 1 ");
  std::map<std::string, std::string> own;
  for (const char* depth : {"20", "0.25", "90", "300"}) {
    ScratchDir alone;
    alone.write("fort.1", with_source_depth(deck, depth));
    own[depth] = run_program(alone).out;
  }
  const std::string receiver = own["0.25"];  // its only message
  ASSERT_NE(receiver.find("Warning: "), std::string::npos) << receiver;
  ASSERT_EQ(own["20"].compare(0, receiver.size(), receiver), 0);
  const std::string grew_20 = own["20"].substr(receiver.size());
  const std::string grew_90 = own["90"].substr(receiver.size());
  ASSERT_NE(grew_20.find("Warning: the field grew by"), std::string::npos) << own["20"];

  ScratchDir dir;
  dir.write("fort.1", deck);
  const testing::ProgramRun run =
      run_program(dir, {}, {"--report", "r.json", "--source-depths", "20,0.25,300,90"});
  EXPECT_EQ(run.exit_status, 3);
  // Each depth's message after the record naming it; the whole run's alone.
  EXPECT_EQ(run.out, depth_line("300") + own["300"] + receiver + depth_line("20") + grew_20 +
                         depth_line("90") + grew_90);
  const std::string report = dir.read("r.json");
  EXPECT_EQ(report_depth(report, "source_depth"), "300") << report;
  EXPECT_EQ(report_depth(report, "receiver_below_grid"), "null");
  EXPECT_EQ(report_depth(report, "field_grew", 0), "20");
  EXPECT_EQ(report_depth(report, "field_grew", 1), "90");

  // One depth: its own run's console, and no depth in the report.
  ScratchDir one;
  one.write("fort.1", deck);
  const testing::ProgramRun alone =
      run_program(one, {}, {"--report", "r.json", "--source-depths", "20"});
  EXPECT_EQ(alone.out, own["20"]);
  EXPECT_EQ(report_depth(one.read("r.json"), "field_grew"), "null");
}

TEST(SourceDepthsRun, AFaultEndsTheRunAsTheFirstDepthsOwnRunEndsIt) {
  // The fault of the fourth heading: every depth's records before it, the
  // first depth's up to the fault, the diagnostic and status of its own run.
  const std::string deck = read_file(data / "array/fault.txt");
  ScratchDir alone;
  alone.write("fort.1", with_source_depth(deck, "20"));
  const testing::ProgramRun own = run_program(alone);
  ASSERT_NE(own.exit_status, 0);
  ScratchDir other;
  other.write("fort.1", with_source_depth(deck, "35"));
  ASSERT_EQ(run_program(other).exit_status, own.exit_status);

  ScratchDir dir;
  dir.write("fort.1", deck);
  const testing::ProgramRun run = run_program(dir, {}, {"--source-depths", "20,35"});
  EXPECT_EQ(run.exit_status, own.exit_status);
  EXPECT_EQ(run.err, own.err);
  EXPECT_TRUE(dir.read("z20/fort.3") == alone.read("fort.3"));
  // The second depth's file: its own run's whole headings before the fault.
  const std::string second = dir.read("z35/fort.3");
  EXPECT_EQ(other.read("fort.3").compare(0, second.size(), second), 0);
  EXPECT_LT(second.size(), other.read("fort.3").size());
}

TEST(SourceDepthsRun, FilesThatEveryDepthWouldShareAreRefused) {
  ScratchDir dir;
  dir.write("fort.1", read_file(data / "array/mixed.txt"));
  const std::string shared = (dir / "all.txt").string();
  const testing::ProgramRun run =
      run_program(dir, {{"FORT3", shared}}, {"--source-depths", "20,30"});
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_NE(run.out.find("unit 3 of source depth 30"), std::string::npos) << run.out;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fort.1"}));
}

TEST(SourceDepthsRun, TheCheckTellsThePlanAndTheRefusedDepthsAndWritesNothing) {
  struct Check {
    const char* depths;
    int status;
    const char* result;
    const char* refusals;  // in the report
  } checks[] = {
      {"20,3", 0, "  result      clean", "0"},
      {"20,500", 3, "  result      refused in part: the run would leave out the depths below", "1"},
      {"500,-1", 3, "  result      refused: the run would not go through", "2"},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.depths);
    ScratchDir dir;
    dir.write("fort.1", read_file(data / "array/mixed.txt"));
    const testing::ProgramRun run =
        run_program(dir, {}, {"--check", "--report", "r.json", "--source-depths", c.depths});
    EXPECT_EQ(run.exit_status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.result), std::string::npos) << run.out;
    const bool refused = std::string(c.depths).find("500") != std::string::npos;
    EXPECT_EQ(run.out.find("error: source depth 500: Source depth must be at least 0 and below") !=
                  std::string::npos,
              refused)
        << run.out;
    if (c.status == 0) {
      EXPECT_NE(run.out.find("at 20, 3 m (2 source depths in one run)"), std::string::npos);
    }
    // Each refused depth counted once: by the check, not by the run's setup too.
    const std::string refusals = std::string("\"refusal\": ") + c.refusals;
    EXPECT_NE(dir.read("r.json").find(refusals), std::string::npos) << dir.read("r.json");
    std::filesystem::remove(dir / "r.json");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fort.1"}));
  }
}

TEST(SourceDepthsRun, TheCommandLineRefusesAListItCannotUse) {
  for (const char* list : {"", "10,,20", "10,10", "ten", "10;20", "1e", " 10", "1e39"}) {
    ScratchDir dir;
    dir.write("fort.1", read_file(data / "array/mixed.txt"));
    const testing::ProgramRun run = run_program(dir, {}, {"--source-depths", list});
    EXPECT_EQ(run.exit_status, 2) << "'" << list << "'";
    EXPECT_NE(run.err.find("--source-depths"), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fort.1"}));
  }
}

}  // namespace
}  // namespace pemarch
