// The input check's summary: what the run would do, line by line.
#include <cmath>
#include <cstdio>
#include <string>

#include "io/free_format.h"
#include "check/check_parts.h"
#include "check/run_cost.h"

namespace pemarch::check {

// Turns a checked input into readable text: labels and places that tie a message to its input
// record, findings built from them, and the summary of the planned run. The small helpers at the
// top are shared with the warnings, which build their findings from the same labels and number
// format. summarise reads the input without changing it and appends padded key-and-text lines to
// the caller's vector. One run estimate, made partway through, supplies the later lines on steps,
// output, threads, rebuilds, memory and time, so it has to come before them. Numbers given to show
// are cut to significant digits, not decimals.
std::string show(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string phrase(std::string_view record) {
  std::string out;
  for (char c : record) {
    // Skips a space at the start or after another space, so "  a  b " becomes "a b " here and
    // loses its last space below. Tabs are kept as they are.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Falls back to "record (name)" without a line number when the log holds no such record, so a
// label can be built for input that was never read.
std::string record_label(const ReadLog& log, InputRecord record) {
  const ReadStatement* statement = log.find(record);
  std::string label = statement != nullptr ? "record " + std::to_string(statement->first_line)
                                           : std::string("record");
  return label + " (" + std::string(input_record_name(record)) + ")";
}

std::string statement_label(const ReadStatement& statement) {
  std::string label = "record " + std::to_string(statement.first_line) + " (" +
                      std::string(input_record_name(statement.record));
  // Profiles and block ranges can occur once per block, so the line number alone would not tell
  // the reader which block is meant.
  if (is_profile(statement.record) || statement.record == InputRecord::next_block_range)
    label += ", block " + std::to_string(statement.block);
  return label + ")";
}

MessagePlace place_of(const ReadLog& log, InputRecord record, int item, std::string value) {
  // The qualified name selects the outer namespace's function, which takes the log by pointer;
  // this overload spares callers the address.
  return pemarch::place_of(&log, record, item, std::move(value));
}

Finding finding(MessageId id, MessagePlace place, std::initializer_list<MessageValue> values) {
  return {id, std::move(place), finding_lines(id, values)};
}

namespace {

// Decimal units, unlike the memory line's MiB: 1234567 bytes gives "1.23 MB".
std::string bytes_text(double bytes) {
  if (bytes < 1e3) return show(bytes, 3) + " B";
  if (bytes < 1e6) return show(bytes / 1e3, 3) + " kB";
  if (bytes < 1e9) return show(bytes / 1e6, 3) + " MB";
  return show(bytes / 1e9, 3) + " GB";
}

// Each unit is kept until the number gets long: 90 stays "90 s", 600 becomes "10 min" and 9000
// becomes "2.5 h".
std::string time_text(double seconds) {
  if (seconds < 1) return show(seconds, 2) + " s";
  if (seconds < 120) return show(seconds, 3) + " s";
  if (seconds < 7200) return show(seconds / 60, 3) + " min";
  return show(seconds / 3600, 3) + " h";
}

// "float (E = 0.0174 <= 0.025)", "double (E = 2.17 > 0.025: 4000 m in steps
// of 1 m on a depth step of 0.1 m)", "double, as asked (...)".
std::string precision_line(const CheckedInput& in) {
  const Grid& grid = in.state.grid;
  // The precision is that of the engine this code is compiled for, since Real is fixed at compile
  // time; the command only decides whether "as asked" is added.
  const bool single = sizeof(Real) == sizeof(float);
  std::string text = single ? "float" : "double";
  if (in.command.precision != Precision::automatic) text += ", as asked";
  text += " (" + bound_text(in.bound.bound, in.bound.limit);
  // The grid values that drive the bound are spelled out when it exceeds the limit, whichever
  // engine is in use.
  if (!float_is_accurate(in.bound)) {
    text += ": " + show(grid.range_max) + " m in steps of " + show(grid.dr) +
            " m on a depth step of " + show(grid.depth_step) + " m";
  }
  return text + ")";
}

// The growth G each set of rational coefficients may give the field over the
// steps it is used for.
std::string amplification_line(const CheckedInput& in) {
  std::string text;
  for (const StepGrowth& g : in.step.sets) {
    if (!text.empty()) text += "; ";
    // A pole has no finite growth to quote, so its position on the spectrum replaces G.
    if (g.pole) {
      text += "pole at X = " + complex_text(g.worst.at);
    } else {
      // The part above 1 is printed separately because rounding would hide it: a modulus of
      // 1.00002 shows as "1 + 2e-05" instead of plain 1.
      const double excess = g.worst.max_modulus - 1;
      text += "G = " + show(g.growth_db, 3) + " dB (|R| <= 1" +
              (excess > 0 ? " + " + show(excess, 3) : std::string()) + ")";
    }
    text += " over " + g.used_for + " (" + g.coefficients + ")";
  }
  return text;
}

}  // namespace

void summarise(const CheckedInput& in, std::vector<std::string>& out) {
  const ModelState& state = in.state;
  const Grid& grid = state.grid;
  const Receiver& receiver = state.receiver;
  const ArrayPhase& array = state.array;
  auto line = [&](const char* key, const std::string& text) {
    char head[24];
    // Two spaces and a key padded to 12 characters align the texts. A longer key would push its
    // text out of the column, and one beyond 21 would be cut by the buffer.
    std::snprintf(head, sizeof head, "  %-12s", key);
    out.push_back(head + text);
  };
  // The empty first entry lets the run mode, which starts at 1, serve directly as the index.
  static constexpr const char* modes[] = {
      "", "1: transmission loss (unit 2) and field records (unit 3)",
      "2: array pressures as text (unit 3)", "3: array pressures to the results archive"};
  // The range test must come before the lookup, because the run mode comes from the input and may
  // lie outside the table.
  line("run mode", grid.run_mode >= 1 && grid.run_mode <= 3
                       ? modes[grid.run_mode]
                       : std::to_string(grid.run_mode) + ": the march alone, nothing written");
  if (in.command.source_depths.empty()) {
    line("source", show(in.freq) + " Hz at " + show(grid.src_depth) + " m, receiver at " +
                       show(in.rcv_depth) + " m");
  } else {
    // The depths the run would march; the refused ones are errors below.
    std::string depths;
    for (const std::string& depth : in.depths) depths += (depths.empty() ? "" : ", ") + depth;
    line("source", show(in.freq) + " Hz at " + depths + " m (" + std::to_string(in.depths.size()) +
                       " source depths in one run), receiver at " + show(in.rcv_depth) + " m");
    if (grid.run_mode == 1 || grid.run_mode == 2)
      line("depth files",
           "units 2 and 3 of depth Z in the subdirectory zZ of the output directory");
  }
  // The reference wavelength is the yardstick for both the depth step and the range step below.
  const double lambda = wavelength(in, grid.c_ref);
  line("wavelength", show(lambda, 4) + " m at the reference speed " + show(grid.c_ref) +
                         " m/s (k_ref " + show(grid.k_ref, 4) + " rad/m)");
  // Points per wavelength are taken at the lowest speed, where the wave is shortest and the grid
  // coarsest for it: a 15 m wave on a 0.5 m step has 30 points.
  line("grid", std::to_string(grid.n_depth + 2) + " points to " + show(grid_bottom(grid)) +
                   " m, depth step " + show(grid.depth_step) +
                   " m = " + show(grid.depth_step / lambda, 3) + " wavelengths (" +
                   show(wavelength(in, in.min_speed) / grid.depth_step, 3) +
                   " points per wavelength at " + show(in.min_speed) + " m/s)");
  // Grid point i lies at (i - 1) depth steps, so halfway to the next is (i - 0.5) steps: last
  // water point 200 with a 0.5 m step puts the midpoint seafloor at 99.75 m.
  line("seafloor",
       show(state.track.bath_depth(1)) + " m at the source (last water point " +
           std::to_string(state.track.bottom_index) + "); " +
           (grid.scheme.seafloor == SeafloorRule::exact
                ? "exact: at its depth inside its cell"
                : "midpoint: halfway to the next grid point, at " +
                      show((state.track.bottom_index - 0.5) * grid.depth_step, 6) + " m"));
  // An empty list means the single source depth of the input, which still counts as one march.
  const int n_depths = in.depths.empty() ? 1 : static_cast<int>(in.depths.size());
  const RunEstimate cost = estimate_run(state, in.n_blocks, in.n_threads, n_depths);
  // Ten digits keep counts whole; with three, 12000 steps would print as 1.2e+04.
  line("range", show(cost.march_steps, 10) + " steps of " + show(grid.dr) + " m (" +
                    show(grid.dr / lambda, 3) + " wavelengths) to " + show(grid.range_max) + " m");
  if (grid.run_mode == 1) {
    // There is one more output than march steps, so 999 steps give 1000 transmission-loss records.
    // These counts are for one source depth, even in a run of several.
    const double outputs = cost.march_steps + 1;
    // Every range_decim-th output yields a field record and a remainder yields none: 1000 outputs
    // at 3 give 333. The test also prevents a division by zero.
    const double records =
        receiver.range_decim >= 1 ? std::floor(outputs / receiver.range_decim) : 0;
    // Formatting a sample record measures its length, so the estimate follows any change of the
    // text format.
    const double tl_bytes = outputs * (TextRecord().real(1).real(1).str().size() + 2);
    // An unformatted record: two 4-byte lengths around the samples.
    const double record_bytes = 8 + 8.0 * receiver.n_grid_out;
    line("output", show(outputs, 10) + " transmission-loss records (" + bytes_text(tl_bytes) +
                       "), " + show(records, 10) + " field records of " +
                       std::to_string(receiver.n_grid_out) + " samples (" +
                       bytes_text(12 + records * record_bytes) + ")");
  } else if (grid.run_mode >= 2) {
    // The thread count comes from the estimate, which caps it at the number of headings.
    line("array", std::to_string(array.n_heading) + " headings x " + std::to_string(array.n_elem) +
                      " elements, from " + show(array.elem_offset(1)) + " km on; " +
                      std::to_string(cost.threads) + (cost.threads == 1 ? " thread" : " threads"));
  }
  std::string rational = std::to_string(grid.np) + (grid.np == 1 ? " term, " : " terms, ") +
                         std::to_string(grid.n_stab) + " stability constraint" +
                         (grid.n_stab == 1 ? "" : "s");
  // A rotation replaces the whole text, because the constraints read from the input then play no
  // part.
  if (grid.scheme.rotation_deg != 0) {
    rational = std::to_string(grid.np) + (grid.np == 1 ? " term, " : " terms, ") + "rotated by " +
               show(grid.scheme.rotation_deg) + " degrees, no stability constraints (the input's " +
               std::to_string(grid.n_stab) + " not used)";
  } else if (grid.n_stab > 0) {
    rational += state.track.stab_range < grid.range_max
                    ? ", dropped from " + show(state.track.stab_range) + " m on"
                    : ", kept for the whole run";
  }
  line("rational", rational);
  line("precision", precision_line(in));
  line("step G", amplification_line(in));
  // Present only when the input has a march back toward the source; the optional must be tested
  // before it is dereferenced.
  if (in.backward) {
    const BackwardMarch& b = *in.backward;
    line("march back", "heading " + show(b.heading) + ": " + show(b.distance_back, 4) +
                           " m back toward the source, each step growing the damped parts by up "
                           "to " +
                           show(b.worst_step_db, 3) + " dB: " + show(b.growth_db, 4) +
                           " dB in all (" + b.precision + " precision keeps " +
                           show(b.margin_db, 3) + " dB)");
  }
  // Rebuilds are the seafloor moves that change the operators plus one for each block after the
  // first.
  line("environment", std::to_string(in.n_blocks) +
                          (in.n_blocks == 1 ? " profile block" : " profile blocks") + ", " +
                          show(cost.rebuilds, 10) + " operator rebuilds along the track");
  line("memory", "about " + show(cost.memory_bytes / 1048576.0, 3) + " MiB");
  // The parenthesis opened here is closed where the line is written, after the array phase has had
  // its chance to add its share.
  std::string time = "about " + time_text(cost.march_seconds + cost.array_seconds) + " (march " +
                     time_text(cost.march_seconds);
  if (grid.run_mode >= 2) time += ", array phase " + time_text(cost.array_seconds);
  line("run time", time + ", at the costs measured in docs/performance.md)");
  if (n_depths > 1) {
    // Prices a run without the shared depths, then multiplies by their number, so the reader can
    // compare it with the combined time above.
    const RunEstimate one = estimate_run(state, in.n_blocks, in.n_threads);
    line("apart", "about " + time_text(n_depths * (one.march_seconds + one.array_seconds)) +
                      " as " + std::to_string(n_depths) + " runs, one per depth");
  }
  // What no check short of the run can know.
  line("checked", "setup and the march's updates (blocks, seafloor, constraints, operators), "
                  "not its steps: a field that outgrows single precision shows only in the run");
}

}  // namespace pemarch::check
