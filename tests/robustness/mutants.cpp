// The generator of mutated inputs: truncated files, lines deleted, swapped,
// copied or repeated in blocks, values replaced by huge, tiny, negative, zero
// and non-numeric text, very long lines, binary bytes, changed separators and
// line ends.
#include "robustness/mutants.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "robustness/run_cost.h"
#include "support/input_deck.h"
#include "support/program.h"

namespace pemarch::testing {

namespace {

// Keeps a '\r' at the end of its line, and a final line end opens no extra line: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines at all, which mutate has to allow for.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Ends every line with '\n', the last one too, so a text that lacked its final line end gains one
// when split and joined again.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// '\r' counts as a separator so that the last value of a CR LF line comes out without it. '*' does
// not count: a repeat form such as "2*-1" is one value.
bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\r'; }

// Start and length of each value of a line.
std::vector<std::pair<std::size_t, std::size_t>> tokens_of(const std::string& line) {
  // The positions refer to the line as it was passed in; once a replacement changes its length,
  // those of later values no longer hold.
  std::vector<std::pair<std::size_t, std::size_t>> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !separator(line[i])) ++i;
    if (i > start) tokens.emplace_back(start, i - start);
  }
  return tokens;
}

// Values that a hand-written or generated file might hold where a number belongs.
const std::vector<std::string> huge_values = {"3.4028235e38",
                                              "3.5e38",
                                              "1e39",
                                              "-1e39",
                                              "1e300",
                                              "1d38",
                                              "2147483647",
                                              "2147483648",
                                              "-2147483648",
                                              "-2147483649",
                                              "99999999999999999999",
                                              "12001",
                                              "12002",
                                              "24001",
                                              "101",
                                              "361",
                                              "-101",
                                              "-361",
                                              "1e30",
                                              "-1e30",
                                              "6",
                                              "7",
                                              "1e7",
                                              "1e9"};
// 1.1754944e-38 is the smallest normal single-precision number; 1e-38 and 1e-45 lie in the
// subnormal range and 1e-300 below even that.
const std::vector<std::string> tiny_values = {"1e-38",  "1.1754944e-38", "1e-39", "1e-45", "1e-300",
                                              "-1e-40", "1e-20",         "1e-7",  "0.0001"};
const std::vector<std::string> zero_values = {"0", "0.0", "-0", "-0.0", "0e0", "+0", "0d0"};
// Not every entry is malformed: "1.0" is a real that may land where an integer belongs, and "1,,2"
// holds separators, so it also changes the number of items on the line.
const std::vector<std::string> text_values = {
    "abc",  "1.2.3", "--1",   "1e",    "e5",           "+",      "-",
    ".",    "*",     "2*",    "0*5",   "3*",           "1q5",    "1.0",
    "nan",  "inf",   "-inf",  "NaN",   "0x10",         "1e+",    "5*-1",
    "1,,2", "'5'",   "\"x\"", "1_000", "\xef\xbc\x91", "1e5000", "12345678901234567890123456789",
    ".e1",  "1.e",   "++1",   "1-2"};

std::string replaced_value(Draw& draw, const std::string& old) {
  // Cases 0 to 4 have one chance in seven each; the default takes the remaining two, so numbers
  // near or scaled from the old one come up most often.
  switch (draw.below(7)) {
    case 0:
      return draw.pick(huge_values);
    case 1:
      return draw.pick(tiny_values);
    case 2:
      // Flips the sign as text: "-30" becomes "30" and "30" becomes "-30". An empty string stays
      // empty.
      return old.empty() || old[0] == '-' ? old.substr(old.empty() ? 0 : 1) : "-" + old;
    case 3:
      return draw.pick(zero_values);
    case 4:
      return draw.pick(text_values);
    default: {
      // A number near the old one or scaled by a power of ten: inputs that
      // stay valid and reach the march with other grids and sources.
      char* end = nullptr;
      // Reads only the leading number: of "2*-1" it takes the 2, and the repeat form is lost in
      // the replacement.
      const double value = std::strtod(old.c_str(), &end);
      if (end == old.c_str()) return draw.pick(zero_values);
      // Decided by spelling, not by value: "500" counts as an integer and "500.0" as a real, so an
      // item written as an integer stays one and can still be read as a count.
      const bool integer = old.find_first_of(".eEdDqQ") == std::string::npos;
      char text[64];
      if (integer) {
        // Moves the integer by -3 to +3: "10" becomes one of 7 to 13, and a draw of 3 leaves it at
        // 10.
        const long long changed =
            static_cast<long long>(value) + static_cast<long long>(draw.below(7)) - 3;
        std::snprintf(text, sizeof text, "%lld", changed);
      } else {
        const double factors[] = {0.5, 0.9, 1.1, 2, 10, 0.1, 1e3, 1e-3, 1e6, 1e-6};
        // Seven significant digits, without trailing zeros: "500.0" times 10 is written "5000", so
        // a real may lose its decimal point.
        std::snprintf(text, sizeof text, "%.7g", value * factors[draw.below(10)]);
      }
      return text;
    }
  }
}

// Work of the run on `text`, from a scratch copy of it.
double work_of(const std::string& text, const std::filesystem::path& scratch) {
  // Overwrites the scratch file on each call, so one path serves any number of estimates made one
  // after another.
  testing::write_file(scratch, text);
  return testing::estimated_work(scratch.string());
}

// The seed with its range cut (record 3, line 3: maximum range, step) until
// its run fits the seed budget.
Input cut_to_budget(Input seed, const std::filesystem::path& scratch) {
  // Thirty halvings divide the range by about 10^9. A seed still over the budget after that is
  // returned as it stands, and one within the budget from the start keeps its text byte for byte.
  for (int halvings = 0; halvings < 30 && work_of(seed.text, scratch) > seed_budget; ++halvings) {
    std::vector<std::string> lines = split_lines(seed.text);
    auto tokens = tokens_of(lines.at(2));
    auto [start, length] = tokens.at(0);
    char value[32];
    std::snprintf(value, sizeof value, "%.7g",
                  std::strtod(lines[2].substr(start, length).c_str(), nullptr) / 2);
    // Only the first value changes; step and separators stay: "500.0 , 50.0 , 1" becomes "250 ,
    // 50.0 , 1", then "125 , 50.0 , 1".
    lines[2].replace(start, length, value);
    seed.text = join_lines(lines);
  }
  return seed;
}

}  // namespace

std::string archive_record_one() {
  // The 13 listed values are followed by 19 zeros. The size follows the element count: 32 floats
  // are 128 bytes, or 80 + 8 * 6 for the six elements of the run mode 3 deck in raw_seed_inputs. A
  // deck with another element count needs another record size.
  float entries[32] = {1, 0, 1, 3, 100, 150, 2, 30, 30, 1, 0, 359, 360};
  return std::string(reinterpret_cast<const char*>(entries), sizeof entries);
}

namespace {

std::vector<Input> raw_seed_inputs() {
  std::vector<Input> seeds;
  const std::filesystem::path examples = std::filesystem::path(PEMARCH_SOURCE_DIR) / "examples";
  std::vector<std::filesystem::path> files;
  // Every entry of examples must be a directory, since the inner iterator throws on a plain file.
  for (const auto& dir : std::filesystem::directory_iterator(examples)) {
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = file.path().filename().string();
      if (name.rfind("input", 0) == 0 && file.path().extension() == ".txt")
        files.push_back(file.path());
    }
  }
  // draw_mutants picks its seeds by index, so another order, or a seed added or removed, gives
  // other mutants for the same seed number.
  std::sort(files.begin(), files.end());  // directory order is not deterministic
  for (const auto& file : files) {
    const std::string name =
        file.parent_path().filename().string() + "/" + file.filename().string();
    // The last field marks the examples under archive/, like the deck "run mode 3 with an archive"
    // below; that deck and the fallback one share their text and differ in this flag alone.
    seeds.push_back({name, testing::read_file(file), name.rfind("archive/", 0) == 0});
  }

  InputDeck plain;
  seeds.push_back({"deck: range independent", plain.text()});

  InputDeck sloping;
  sloping.range = "800, 20, 2";
  sloping.depth = "200 0.5 5 150";
  sloping.rational = "1500 4 2 200";
  // Range 300 appears twice, so the seafloor jumps there from 60 to 80 instead of sloping.
  sloping.bathymetry = {"0 100", "300 60", "300 80", "700 140", "-1 0"};
  ProfileBlock first, second;
  first.water = {"0 1520", "30 -1", "50 1490", "100 1500"};
  first.next_range = "400";
  second.water = {"0 1500", "30 -1", "60 1480"};
  second.bottom_speed = {"0 1600", "20 1800"};
  second.bottom_attenuation = {"0 0.2", "40 5"};
  sloping.blocks = {first, second};
  seeds.push_back({"deck: sloping seafloor, two blocks", sloping.text()});

  InputDeck array_text;
  array_text.source = "150 25 40 2";
  // A negative count announces an explicit list: -3 is followed by three offsets, and the -2 of
  // the headings by two angles.
  array_text.elements = {"0 0 -3", "0", "0.05", "0.12"};
  array_text.headings = {"0 0 -2", "30", "170"};
  seeds.push_back({"deck: run mode 2, explicit lists", array_text.text()});

  InputDeck array_archive;
  array_archive.source = "100 30 50 3";
  array_archive.range = "300 25 1";
  array_archive.elements = {"0 0.1 6"};
  // Five headings 90 degrees apart: -10, 80, 170, 260 and 350. The first and the last are the same
  // direction.
  array_archive.headings = {"-10 350 5"};
  seeds.push_back({"deck: run mode 3 with an archive", array_archive.text(), true});
  seeds.push_back({"deck: run mode 3, fallback file", array_archive.text()});

  // The free-format forms: commas, null values, repeat counts, a slash,
  // comments after the values, tabs and CR LF line ends.
  std::string forms =
      "free-format forms\r\n100.0,20.0,30.0,1\r\n500.0 , 50.0 , 1 / rest ignored\r\n"
      "150.0\t1.0\t10\t100.0\r\n1500.0,2,,100.0\r\n0 100\r\n-1 0\r\n1*0,1500\r\n-1,0\r\n"
      "0 1700\r\n2*-1\r\n0 1.5\r\n-1 0\r\n0 0.5\r\n-1 0\r\n";
  // In this text "1*0,1500" stands for 0 and 1500, "2*-1" for two values of -1, and the empty item
  // in "1500.0,2,,100.0" is a null value.
  seeds.push_back({"free-format forms", forms});
  return seeds;
}

}  // namespace

// Cutting the seeds first lets mutation start from runs of bounded cost; otherwise draw_mutants
// would reject many mutants only because their seed was long. Names, flags and order are kept.
std::vector<Input> seed_inputs() {
  ScratchDir scratch;
  std::vector<Input> seeds;
  for (const Input& seed : raw_seed_inputs())
    seeds.push_back(cut_to_budget(seed, scratch / "estimate.txt"));
  ::unsetenv("FORT1");
  return seeds;
}

// The fallback applies only when the variable is not set: one set to "abc" or to nothing gives 0,
// as atoi does.
int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

// One mutation of the text; returns what it did.
std::string mutate(Draw& draw, std::string& text) {
  // Most cases edit the lines and leave the switch to be joined at the end; those that work on
  // bytes or on line ends edit the text itself and return at once, as joining would undo or
  // overwrite their change. A case that finds no value on its line returns with the text
  // untouched.
  std::vector<std::string> lines = split_lines(text);
  // An earlier mutation may have emptied the text; one blank line keeps the draw below n and the
  // index at valid.
  if (lines.empty()) lines.push_back("");
  const std::size_t n = lines.size();
  const std::size_t at = draw.below(n);
  char what[160];
  // The weights lie in the case labels: a value is replaced in four draws of sixteen and binary
  // bytes come in two, while the last case shares its one draw among four changes.
  switch (draw.below(16)) {
    case 0: {
      const std::size_t cut = draw.below(text.size() + 1);
      text.resize(cut);
      std::snprintf(what, sizeof what, "truncated at byte %zu", cut);
      return what;
    }
    case 1:
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
      std::snprintf(what, sizeof what, "deleted line %zu", at + 1);
      break;
    case 2: {
      const std::size_t other = draw.below(n);
      std::swap(lines[at], lines[other]);
      std::snprintf(what, sizeof what, "swapped lines %zu and %zu", at + 1, other + 1);
      break;
    }
    case 3: {
      const std::size_t to = draw.below(n + 1);
      // The inserted line is an element of the same vector, which this form of insert has to
      // support. With to equal to n the copy goes to the end.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(to), lines[at]);
      std::snprintf(what, sizeof what, "copied line %zu before line %zu", at + 1, to + 1);
      break;
    }
    case 4: {
      // The block never runs past the last line: with ten lines and at = 7 it has one to three
      // lines.
      const std::size_t length = 1 + draw.below(std::min<std::size_t>(8, n - at));
      const std::size_t times = 2 + draw.below(40);
      std::vector<std::string> block(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                     lines.begin() + static_cast<std::ptrdiff_t>(at + length));
      // The original block counts as the first of the repeats, hence the start at 1. The copies
      // come from block because a vector cannot insert a range of its own elements.
      for (std::size_t k = 1; k < times; ++k)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
      std::snprintf(what, sizeof what, "lines %zu..%zu repeated %zu times", at + 1, at + length,
                    times);
      break;
    }
    case 5:
    case 6:
    case 7:
    case 8: {
      auto tokens = tokens_of(lines[at]);
      if (tokens.empty()) return "no value on line " + std::to_string(at + 1);
      auto [start, length] = tokens[draw.below(tokens.size())];
      const std::string old = lines[at].substr(start, length);
      const std::string value = replaced_value(draw, old);
      lines[at].replace(start, length, value);
      std::snprintf(what, sizeof what, "line %zu: '%.40s' replaced by '%.40s'", at + 1, old.c_str(),
                    value.c_str());
      break;
    }
    case 9: {
      // A very long line: blanks, one long value, or many values.
      const std::size_t length = 1000 + draw.below(draw.chance(20) ? 200000 : 5000);
      std::string extra;
      switch (draw.below(3)) {
        case 0:
          extra = std::string(length, ' ') + "1";
          break;
        case 1:
          extra = " " + std::string(length, '7');
          // At least a thousand digits: one number far beyond the single-precision range.
          break;
        default:
          for (std::size_t k = 0; k < length / 2; ++k) extra += " 1";
      }
      // On a CR LF line the addition comes after the '\r', which then stands inside the line.
      lines[at] += extra;
      std::snprintf(what, sizeof what, "line %zu lengthened by %zu characters", at + 1,
                    extra.size());
      break;
    }
    case 10:
    case 11: {
      // Binary bytes, inserted or overwritten.
      const std::size_t count = 1 + draw.below(16);
      const std::size_t offset = draw.below(text.size() + 1);
      std::string bytes;
      for (std::size_t k = 0; k < count; ++k) bytes += static_cast<char>(draw.below(256));
      // The chance is drawn before the size is tested, so the number of draws does not depend on
      // the text. Bytes that would reach past the end are inserted instead of overwriting.
      if (draw.chance(50) || offset + count > text.size()) {
        text.insert(offset, bytes);
        std::snprintf(what, sizeof what, "%zu binary bytes inserted at byte %zu", count, offset);
      } else {
        text.replace(offset, count, bytes);
        std::snprintf(what, sizeof what, "%zu bytes from byte %zu made binary", count, offset);
      }
      return what;
    }
    case 12: {
      // A separator changed: a blank becomes a comma, tab or slash, or a
      // slash or comma appears.
      static const char* forms[] = {",", "\t", "/", ",,", " / ", "\r", "*"};
      const char* form = forms[draw.below(7)];
      const std::size_t pos = draw.below(lines[at].size() + 1);
      // Nothing is removed, and the position may fall inside a value: "25" can become "2,5" or the
      // repeat form "2*5".
      lines[at].insert(pos, form);
      std::snprintf(what, sizeof what, "line %zu: separator inserted at column %zu", at + 1,
                    pos + 1);
      break;
    }
    case 13: {
      auto tokens = tokens_of(lines[at]);
      if (tokens.empty()) return "no value on line " + std::to_string(at + 1);
      auto [start, length] = tokens[draw.below(tokens.size())];
      // The separators around the value stay. Between commas this leaves a null item; between
      // blanks the later values move up one place, so "1000 50 1" can become "1000  1".
      lines[at].erase(start, length);
      std::snprintf(what, sizeof what, "line %zu: a value deleted", at + 1);
      break;
    }
    case 14: {
      std::string added = " " + replaced_value(draw, "1.5");
      lines[at] = draw.chance(50) ? lines[at] + added : added + " " + lines[at];
      std::snprintf(what, sizeof what, "line %zu: value '%.40s' added", at + 1, added.c_str());
      break;
    }
    default:
      switch (draw.below(4)) {
        case 0:
          for (auto& line : lines) line += "\r";
          text = join_lines(lines);
          return "CR LF line ends";
        case 1:
          text = join_lines(lines);
          // join_lines has just ended the text with '\n'; this takes it off again.
          if (!text.empty()) text.pop_back();
          return "no line end after the last line";
        case 2:
          text = std::string(draw.below(5), '\n');
          return "emptied";
        default:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "");
          std::snprintf(what, sizeof what, "blank line before line %zu", at + 1);
          break;
      }
  }
  text = join_lines(lines);
  return what;
}


std::vector<Mutant> draw_mutants(const std::vector<Input>& seeds, int count, std::uint64_t seed,
                                 int& redrawn) {
  // All choices come from one Draw, in a fixed order, so the same seeds and seed number give the
  // same mutants. Each mutant points into seeds, which must therefore outlive the result and not
  // be reallocated.
  ScratchDir scratch;
  const std::filesystem::path estimate_file = scratch / "estimate.txt";
  Draw draw(seed);
  std::vector<Mutant> mutants;
  redrawn = 0;
  // Runs until count mutants are accepted, however many are rejected on the way; a count of zero
  // or less gives none.
  while (static_cast<int>(mutants.size()) < count) {
    Mutant m;
    m.seed = &seeds[draw.below(seeds.size())];
    m.text = m.seed->text;
    const std::size_t mutations = 1 + draw.below(3);
    for (std::size_t k = 0; k < mutations; ++k) {
      if (k > 0) m.mutations += "; ";
      // Each mutation works on the result of the one before, so the line and byte numbers in a
      // later description refer to the already changed text.
      m.mutations += mutate(draw, m.text);
    }
    if (work_of(m.text, estimate_file) > work_budget) {
      ++redrawn;  // a long run the input asks for: not a fault to look for
      continue;
    }
    mutants.push_back(std::move(m));
  }
  ::unsetenv("FORT1");
  return mutants;
}

// Draws nothing at random: each mutant differs from its seed in one value, with up to five changes
// tried per value. As in draw_mutants, the results point into seeds.
std::vector<Mutant> value_mutants(const std::vector<Input>& seeds) {
  ScratchDir scratch;
  const std::filesystem::path estimate_file = scratch / "estimate.txt";
  std::vector<Mutant> mutants;
  for (const Input& seed : seeds) {
    const std::vector<std::string> lines = split_lines(seed.text);
    for (std::size_t at = 0; at < lines.size(); ++at) {
      if (at == 0) continue;  // the title
      for (const auto& [start, length] : tokens_of(lines[at])) {
        const std::string old = lines[at].substr(start, length);
        char* end = nullptr;
        const double value = std::strtod(old.c_str(), &end);
        // A repeat form ends the line here too: strtod stops at the '*' of "1*0", so neither it
        // nor the values after it are changed.
        if (end != old.c_str() + old.size()) break;  // the comment after the values
        const bool integer = old.find_first_of(".eEdDqQ") == std::string::npos;
        std::vector<std::string> slips = {"0", old[0] == '-' ? old.substr(1) : "-" + old};
        char text[32];
        // Integers are cut toward zero: "25" gives "12", "0" and "250", the real "0.1" gives
        // "0.05", "0.0001" and "1". The "0" then appears twice among the changes, and both mutants
        // are kept.
        for (double factor : {0.5, 1e-3, 10.0}) {
          if (integer)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value * factor));
          else
            std::snprintf(text, sizeof text, "%.7g", value * factor);
          slips.push_back(text);
        }
        for (const std::string& slip : slips) {
          // Compares the spelling, so "0.0" replaced by "0" still counts as a change.
          if (slip == old) continue;
          // A fresh copy for each change keeps start and length valid and the other values as they
          // were.
          std::vector<std::string> changed = lines;
          changed[at].replace(start, length, slip);
          Mutant m{&seed, join_lines(changed),
                   "line " + std::to_string(at + 1) + ": '" + old + "' replaced by '" + slip + "'"};
          // Dropped without being counted, so the size of the result depends on work_budget as
          // well as on the seeds.
          if (work_of(m.text, estimate_file) > work_budget) continue;
          mutants.push_back(std::move(m));
        }
      }
    }
  }
  ::unsetenv("FORT1");
  return mutants;
}

}  // namespace pemarch::testing
