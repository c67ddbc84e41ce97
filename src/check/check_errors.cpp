// The errors of the input check (pemarch --check): what stopped setup or the
// march's updates, told as the run would end there: a value the reader could
// not read, record 2 without its three values, a floating-point fault with
// the values that cause it, a limit with what it means for this input.
#include <fenv.h>

#include <optional>
#include <string>

#include "check/check_parts.h"
#include "io/free_format.h"
#include "io/read_log.h"
#include "state/grid_rules.h"

namespace pemarch::check {

namespace {

MessageId unread_message(UnreadValue why) {
  switch (why) {
    case UnreadValue::not_a_number:
      return MessageId::read_not_a_number;
    case UnreadValue::beyond_single:
      return MessageId::read_beyond_single;
    case UnreadValue::not_an_integer:
      return MessageId::read_not_an_integer;
    case UnreadValue::integer_too_large:
      return MessageId::read_integer_too_large;
  }
  return MessageId::read_not_a_number;
}
// The first value of a profile that makes setup's arithmetic fault: a sound
// speed or density of zero (or a negative first value, which is kept).
std::string zero_medium_value(const CheckedInput& in, MessagePlace& place) {
  const ReadStatement* previous = nullptr;
  for (const ReadStatement& s : in.log.statements) {
    const auto [first_point, ends] = profile_place(previous, s);
    previous = &s;
    if (!is_profile(s.record) || s.record == InputRecord::bottom_attenuation || ends) continue;
    if (s.values.size() < 2) continue;
    const double v = s.values[1];
    if (v == 0 || (v < 0 && first_point)) {
      if (place.line == 0) place = place_of(s, 2, show(v));
      return "; " + statement_label(s) + ": " +
             (s.record == InputRecord::bottom_density ? "density " : "sound speed ") + show(v);
    }
  }
  return "";
}
}  // namespace

// A read that stopped setup, from the reader's log.
Finding read_error(const ReadLog& log) {
  const ReadFailure& f = log.failure;
  std::string where =
      "record " + std::to_string(f.line) + " (" + std::string(input_record_name(f.record));
  if (is_profile(f.record) || f.record == InputRecord::next_block_range)
    where += ", block " + std::to_string(f.block);
  where += ")";
  MessagePlace place;
  place.record = f.record;
  place.line = f.line;
  place.block = is_profile(f.record) || f.record == InputRecord::next_block_range ? f.block : 0;
  place.item = f.item;
  place.value = f.text;
  if (f.end_of_file) {
    return finding(MessageId::read_ends_early, place,
                   {where, std::to_string(f.item - 1), std::to_string(f.items)});
  }
  const std::string item_number = std::to_string(f.item);
  return finding(unread_message(why_not_read(f.text, f.integer)), place,
                 {where, item_number, f.text});
}
// Record 2 read as a text: the value that is no number, or the line that
// holds too few, named as the reader names a failing value of another record.
std::optional<Finding> source_line_error(const ReadLog& log) {
  const ReadStatement* source = log.find(InputRecord::source_line);
  if (source == nullptr) return std::nullopt;
  Real values[4] = {};
  int mode = 0, items = 0;
  std::string bad;
  read_list_from_text(source->text, {item(values[0]), item(values[1]), item(values[2]), item(mode)},
                      &items, &bad);
  if (items >= 3) return std::nullopt;
  const std::string where = "record " + std::to_string(source->first_line) + " (source line)";
  if (!bad.empty()) {
    MessagePlace place = place_of(*source, items + 1, bad);
    return finding(unread_message(why_not_read(bad, false)), place,
                   {where, std::to_string(items + 1), bad});
  }
  return std::nullopt;
}
// The floating-point faults flagged, and the exit status of the run: that of
// the fault, or of the first of several, which the flags do not tell.  The
// values that cause it are named with their records.
Finding fault_error(int flags, const CheckedInput& in) {
  std::string names, status;
  auto add = [&](int flag, const char* name, const char* number) {
    if (!(flags & flag)) return;
    if (!names.empty()) names += ", ";
    names += name;
    status += status.empty() ? number : std::string(" or ") + number;
  };
  add(FE_DIVBYZERO, "division by zero", "73");
  add(FE_INVALID, "invalid operation", "65");
  add(FE_OVERFLOW, "overflow", "72");
  std::string causes;
  MessagePlace place;
  const Grid& grid = in.state.grid;
  if (!(in.freq > 0)) {
    causes += "; " + record_label(in.log, InputRecord::source_line) + ": frequency " +
              show(in.freq) + " Hz";
    place = place_of(in.log, InputRecord::source_line, 1, show(in.freq));
  }
  if (grid.c_ref == 0) {
    causes += "; " + record_label(in.log, InputRecord::rational_line) + ": reference speed 0";
    if (place.line == 0) place = place_of(in.log, InputRecord::rational_line, 1, "0");
  }
  if (grid.depth_step == 0) {
    causes += "; " + record_label(in.log, InputRecord::depth_line) + ": depth step 0";
    if (place.line == 0) place = place_of(in.log, InputRecord::depth_line, 2, "0");
  }
  causes += zero_medium_value(in, place);
  if (in.fault_range >= 0)
    return finding(MessageId::march_update_fault, place,
                   {show(in.fault_range), names, status, causes});
  return finding(MessageId::setup_fault, place, {names, status, causes});
}
// What a limit message means for this input, from the state setup left.
std::string limit_hint(const CheckedInput& in) {
  const Grid& grid = in.state.grid;
  if (grid.n_depth > mz - 2) {
    const double step = in.depth_max / (mz - 1.5);
    return " (" + record_label(in.log, InputRecord::depth_line) + ": a depth step of " +
           show(grid.depth_step) + " m over " + show(in.depth_max) + " m needs " +
           show(grid.n_depth + 2.0, 10) + " grid points, the program holds " + std::to_string(mz) +
           ": a depth step of at least " + show(step, 4) + " m, or a shallower grid)";
  }
  if (grid.np > mp) {
    return " (" + record_label(in.log, InputRecord::rational_line) + ": at most " +
           std::to_string(mp) + " rational terms)";
  }
  return " (" + record_label(in.log, InputRecord::bathymetry) + ": at most " +
         std::to_string(mr - 1) + " bathymetry points)";
}
bool is_limit_message(MessageId id) {
  return id == MessageId::mz_limit || id == MessageId::mp_limit || id == MessageId::mr_limit;
}

}  // namespace pemarch::check
