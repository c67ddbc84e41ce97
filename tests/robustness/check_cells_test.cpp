// --check says beforehand what the run will say of the archive cells its
// records go to in run mode 3, and touches no file: for decks whose
// frequency, source depth, range or heading lies inside, outside or on a
// cell edge of an archive's axes, with one source depth and with two, the
// messages of the check's report (id, depth, text) against those of the
// run's, the statuses alike, and every file compared before and after the
// check.  The deck is archive/run-100hz.txt (three elements, 100 Hz, source
// at 20 m, march to 500 m, headings 0 and 180).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "robustness/archive_fixtures.h"
#include "robustness/child_run.h"
#include "support/program.h"

namespace pemarch {
namespace {

using namespace testing::archive_files;
using testing::ChildRun;
using testing::ScratchDir;

// One message of a run report: its id, its text and its source depth ("null").
struct Said {
  std::string id, text, depth;
  bool operator==(const Said&) const = default;
};

// The JSON string that starts at `at` (its opening quote), unescaped.
std::string json_string(const std::string& json, std::size_t at) {
  std::string out;
  for (std::size_t k = at + 1; k < json.size() && json[k] != '"'; ++k) {
    if (json[k] != '\\') {
      out += json[k];
      continue;
    }
    const char c = json[++k];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

std::vector<Said> report_messages(const std::string& report) {
  std::vector<Said> said;
  const std::string id_key = "{\"id\": ", text_key = "\"text\": ", depth_key = "\"source_depth\": ";
  for (std::size_t at = report.find(id_key); at != std::string::npos;
       at = report.find(id_key, at + 1)) {
    Said s;
    s.id = json_string(report, at + id_key.size());
    s.text = json_string(report, report.find(text_key, at) + text_key.size());
    const std::size_t depth = report.find(depth_key, at) + depth_key.size();
    s.depth = report.substr(depth, report.find('}', depth) - depth);
    said.push_back(s);
  }
  return said;
}

// Blanks and line ends as one blank, none at the ends.
std::string as_a_phrase(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A message of the run as the check would show it: its text as a phrase,
// the check's tag for the run's "Warning: ", the depth it names.
Said as_the_check_shows(const Said& run) {
  Said shown = run;
  std::string text = as_a_phrase(run.text);
  const bool warning = text.starts_with("Warning: ");
  if (warning) text.erase(0, std::strlen("Warning: "));
  if (run.depth != "null") text = "source depth " + run.depth + ": " + text;
  shown.text = (warning ? "warning: " : "error: ") + text;
  return shown;
}

std::string replaced(std::string deck, const std::string& from, const std::string& to) {
  const std::size_t at = deck.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) deck.replace(at, from.size(), to);
  return deck;
}

// Record 1 alone, of three-element records, with the axes given and 360 headings.
std::string record_1(float range_first, float range_last, float range_count, float freq_first,
                     float freq_last, float freq_count, float depth_first, float depth_last,
                     float depth_count) {
  const std::array<float, 20> header = {
      1,           range_first, range_last,  range_count, freq_first, freq_last, freq_count,
      depth_first, depth_last,  depth_count, 0,           359,        360};
  std::string bytes(archive_record, '\0');
  std::memcpy(bytes.data(), header.data(), sizeof header);
  return bytes;
}

TEST(CheckCells, TheCheckSaysWhatTheRunWillSayOfEachHeadingsArchiveCell) {
  // Cells from the edges given: ranges 0.2, 0.4, 0.6 (to 0.8) km, frequencies
  // 25 and 75 (to 125) Hz, source depths 10 and 30 (to 50) m, one-degree headings.
  std::string axes;
  {
    ScratchDir dir;
    const ChildRun create = testing::run_child(
        dir.path(), {}, {}, PEMARCH_ARCHIVE_TOOL,
        {"create", "ARYRESPd.res", "--elements", "3", "--range", "0.2", "0.6", "3", "--freq", "25",
         "75", "2", "--depth", "10", "30", "2", "--headings", "360", "--literal-edges"});
    ASSERT_EQ(create.exit_status, 0) << create.err;
    axes = dir.read("ARYRESPd.res");
  }
  // Cells of 1 km, Hz and m, 2^30 on each axis: every value inside, and the
  // record of heading 0 beyond what a file offset addresses.
  const float huge = 1073741824.0f;
  const std::string beyond = record_1(0, huge, huge, 0, huge, huge, 0, huge, huge);

  const std::string deck = testing::read_file(data_dir + "/archive/run-100hz.txt");
  const std::string source = "100.0 20.0 30.0 3 ";
  auto at_frequency = [&](const char* hz) {
    return replaced(deck, source, std::string(hz) + " 20.0 30.0 3 ");
  };
  const std::string outside = "archive_cell_outside";
  const std::string edge = "archive_cell_edge";
  struct Case {
    const char* name;
    std::string deck;
    std::vector<std::string> args;
    int run_status;
    std::vector<Said> said;  // the run's messages: id and depth (text: `names` below)
    const char* names;       // a piece of the first message's text
    std::string archive = {};
  } cases[] = {
      {"inside", deck, {}, 0, {}, ""},
      {"inside, heading -90 in cell 271", replaced(deck, "\n180\n", "\n-90\n"), {}, 0, {}, ""},
      {"frequency above the axis",
       at_frequency("130.0"),
       {},
       3,
       {{outside, "", "null"}, {outside, "", "null"}},
       "frequency cell 3"},
      {"frequency below the axis",
       at_frequency("10.0"),
       {},
       3,
       {{outside, "", "null"}, {outside, "", "null"}},
       "frequency cell 0"},
      {"frequency on a cell edge",
       at_frequency("75.0"),
       {},
       0,
       {{edge, "", "null"}},
       "frequency 75 Hz between cells 1 and 2, archived in 2"},
      {"source depth outside",
       replaced(deck, source, "100.0 60.0 30.0 3 "),
       {},
       3,
       {{outside, "", "null"}, {outside, "", "null"}},
       "depth cell 3"},
      {"source depth on a cell edge",
       replaced(deck, source, "100.0 30.0 30.0 3 "),
       {},
       0,
       {{edge, "", "null"}},
       "source depth 30 m between cells 1 and 2"},
      {"range outside",
       replaced(deck, "500.0 50.0 1 ", "1100.0 50.0 1 "),
       {},
       3,
       {{outside, "", "null"}, {outside, "", "null"}},
       "range cell 5"},
      {"range on a cell edge",
       replaced(deck, "500.0 50.0 1 ", "400.0 50.0 1 "),
       {},
       0,
       {{edge, "", "null"}},
       "range 400 m between cells 1 and 2"},
      {"heading 400 outside",
       replaced(deck, "\n180\n", "\n400\n"),
       {},
       3,
       {{outside, "", "null"}},
       "heading cell 401"},
      {"frequency and heading outside",
       replaced(at_frequency("130.0"), "\n180\n", "\n360\n"),
       {},
       3,
       {{outside, "", "null"}, {outside, "", "null"}},
       "frequency cell 3"},
      {"record beyond the largest file",
       deck,
       {},
       3,
       {{"archive_record_beyond_limit", "", "null"}, {"archive_record_beyond_limit", "", "null"}},
       "record beyond the file size limit",
       beyond},
      {"two depths inside", deck, {"--source-depths", "20,25"}, 0, {}, ""},
      {"two depths, the second outside",
       deck,
       {"--source-depths", "20,60"},
       3,
       {{outside, "", "60"}, {outside, "", "60"}},
       "source depth 60: Nothing archived"},
      {"two depths, the first on a cell edge",
       deck,
       {"--source-depths", "30,20"},
       0,
       {{edge, "", "30"}},
       "source depth 30: on a cell edge"},
      {"two depths, both outside by frequency",
       at_frequency("130.0"),
       {"--source-depths", "20,25"},
       3,
       {{outside, "", "20"}, {outside, "", "25"}, {outside, "", "20"}, {outside, "", "25"}},
       "frequency cell 3"},
      {"one depth in the list",
       at_frequency("130.0"),
       {"--source-depths", "20"},
       3,
       {{outside, "", "null"}, {outside, "", "null"}},
       "frequency cell 3"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("fort.1", c.deck);
    dir.write("ARYRESPd.res", c.archive.empty() ? axes : c.archive);
    std::vector<std::string> check_args = {"--check", "--report", "check.json"};
    check_args.insert(check_args.end(), c.args.begin(), c.args.end());
    const ChildRun check = testing::run_child(dir.path(), {}, {}, PEMARCH_BINARY, check_args);
    const std::string check_report = dir.read("check.json");
    std::filesystem::remove(dir / "check.json");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"ARYRESPd.res", "fort.1"}));
    EXPECT_TRUE(dir.read("ARYRESPd.res") == (c.archive.empty() ? axes : c.archive))
        << "the check changed the archive";

    std::vector<std::string> run_args = {"--report", "run.json"};
    run_args.insert(run_args.end(), c.args.begin(), c.args.end());
    const ChildRun run = testing::run_child(dir.path(), {}, {}, PEMARCH_BINARY, run_args);
    EXPECT_EQ(run.exit_status, c.run_status) << run.out << run.err;
    const std::vector<Said> by_run = report_messages(dir.read("run.json"));
    ASSERT_EQ(by_run.size(), c.said.size()) << run.out;
    for (std::size_t k = 0; k < by_run.size(); ++k) {
      EXPECT_EQ(by_run[k].id, c.said[k].id);
      EXPECT_EQ(by_run[k].depth, c.said[k].depth);
    }
    // The check: the run's messages, in its order, and the status of their kind.
    std::vector<Said> foreseen;
    for (const Said& s : by_run) foreseen.push_back(as_the_check_shows(s));
    EXPECT_EQ(report_messages(check_report), foreseen) << check.out;
    const int check_status = c.run_status != 0 ? 3 : c.said.empty() ? 0 : 1;
    EXPECT_EQ(check.exit_status, check_status) << check.out;
    EXPECT_NE(check.out.find(c.names), std::string::npos) << check.out;
  }
}

}  // namespace
}  // namespace pemarch
