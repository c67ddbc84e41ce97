// The table of messages: every message the run prints on its console and
// every finding of the input check, with its identifier, kind, who prints it,
// its text and what it means.  io/messages.h says how a pattern reads;
// docs/messages.md is written from this table (tools/doc_tables).
#include "io/messages.h"

namespace pemarch {

namespace {

using enum MessageId;
// A refusal does not by itself stop the run: archive_element_count, archive_cell_outside,
// archive_record_beyond_limit, archive_elements_beyond and archive_file_torn are of this kind, yet
// their meanings say that the run goes on. With use check the kind marks an error instead of a
// warning, as in read_not_a_number. Because using enum puts the identifiers into this same scope,
// a MessageId spelled like one of the six short names declared here would not compile, so a new
// identifier must avoid refusal, warning, note, run, check and both.
constexpr MessageKind refusal = MessageKind::refusal;
// The one kind that the table combines with all three uses. A warning that only the run prints
// spells the prefix out in its own pattern: archive_cell_edge, field_grew and archive_passed_over
// begin with three blanks and "Warning: ". Changing the use of such an entry to both therefore
// means taking the prefix out of the pattern as well, or the console would show it twice. In the
// other direction, an entry changed from both to run needs the prefix written in.
constexpr MessageKind warning = MessageKind::warning;
// Carried by precision_double alone, which reports a choice the run made and no trouble with the
// input. Its pattern names its subject, "Precision: ", where a warning would have its prefix.
// MessageCounts tallies refusals, warnings and notes separately, so giving an entry another kind
// also moves it from one tally to another.
constexpr MessageKind note = MessageKind::note;
// Patterns with this use hold the whole console text, leading blanks included: three for nearly
// every entry, a single one for archive_no_header. Blanks around a placeholder are part of the
// pattern too: "mz to {i}" has one before the value, "found{i}" has none, and tidying either
// changes the printed line. A line feed starts another line, so laguerre_not_converging makes
// four, of which the first and the last are a single blank.
constexpr MessageUse run = MessageUse::run;
// These patterns, like those of use both, write each placeholder as {s}, while those of the run
// also use {i}, {g} and {r}. The number and order of placeholders is what the caller has to match:
// water_speed_implausible takes five, the place, the speed, the two limits and a closing remark.
// That last one stands directly after "m/s", so a remark that is not empty must bring its own
// separator. The same holds where a pattern ends in "source{s}" or "status {s}{s}".
constexpr MessageUse check = MessageUse::check;
// In this table the use goes only with the kind warning. One pattern serves two readers, so its
// wording has to make sense both as a finding about an input and as a message of a run in
// progress. A line feed in it matters on the console: step_amplifies, array_marched_back and
// step_pole each hold one and so take two records there. Adding or removing a line feed changes
// the number of records the run prints.
constexpr MessageUse both = MessageUse::both;

// In the order of MessageId.  A pattern of the check (use check or both)
// is the finding's text, without "warning: " or "error: "; the run prints a
// finding it shares (use both) as the console warning "   Warning: " and the
// text, a line of the pattern per record.
constexpr MessageEntry table[] = {
    {mz_limit, "mz_limit", refusal, run, "   Need to increase parameter mz to {i}",
     "the grid needs more depth points than the program holds"},
    {mp_limit, "mp_limit", refusal, run, "   Need to increase parameter mp to {i}",
     "more rational terms than the program holds"},
    {mr_limit, "mr_limit", refusal, run, "   Need to increase parameter mr to {i}",
     "more bathymetry points than the program holds"},
    {source_line_values, "source_line_values", refusal, run,
     "   Source line (record {g}) must hold frequency, source depth and receiver depth: {s}",
     "record 2 holds fewer than three values that read as numbers: a blank line, a value that "
     "is no number (named), or too few"},
    {run_mode, "run_mode", refusal, run, "   Run mode must be 1, 2 or 3, found{i}",
     "the source line names another run mode"},
    {element_count, "element_count", refusal, run,
     "   Array element count must be at most {g}, found{i}",
     "more array elements than the program holds"},
    {heading_count, "heading_count", refusal, run, "   Heading count must be at most {g}, found{i}",
     "more headings than the program holds"},
    {np_below_one, "np_below_one", refusal, run, "   NP must be at least 1, found{i}",
     "fewer than one rational term"},
    {dr_not_positive, "dr_not_positive", refusal, run, "   DR must be positive, found{r}",
     "a range step that is not positive"},
    {dr_too_small, "dr_too_small", refusal, run,
     "   DR too small for the range sum to reach RMAX = {g}, found{r}",
     "a range step too small for the single-precision range to reach the maximum range"},
    {source_depth, "source_depth", refusal, run,
     "   Source depth must be at least 0 and below {g}, found{r}",
     "a source depth off the grid (the source takes two grid points)"},
    {receiver_depth, "receiver_depth", refusal, run,
     "   Receiver depth must be at least 0, found{r}", "a receiver depth above the surface"},
    {plot_depth, "plot_depth", refusal, run,
     "   Plot depth must be at most grid point {g}, found{i}", "a plotted depth beyond the arrays"},
    {bathymetry_empty, "bathymetry_empty", refusal, run,
     "   Bathymetry needs at least one point before its terminating record (range < 0)",
     "a bathymetry list without a point"},
    {negative_last_profile_value, "negative_last_profile_value", refusal, run,
     "   Negative value at last profile point {r}",
     "a depth profile whose last point has a negative value (a gap with no end)"},
    {element_at_source, "element_at_source", refusal, run,
     "   Array element {g} lies at the source (range 0) for heading {g}, where the pressure has "
     "no value",
     "an element of the line array at zero range from the source for a heading; nothing is "
     "written"},
    {units_one_file, "units_one_file", refusal, run,
     "   {s} ({s}) and {s} ({s}) are one file: refused, nothing written",
     "two files of the run are one file (an output unit on the input, units 2 and 3 on one "
     "file, an archive file on the input); nothing is written"},
    {variable_refused, "variable_refused", refusal, run, "   {s} must be {s}, found '{s}'",
     "a PEMARCH_THREADS, PEMARCH_PORTABLE or PEMARCH_PRECISION of a value it does not allow"},
    {laguerre_not_converging, "laguerre_not_converging", refusal, run,
     " \n   Laguerre method not converging.\n   Try a different combination of DR and NP.\n ",
     "the roots of the rational coefficients could not be found for this step and np"},
    {singular_pade, "singular_pade", refusal, run,
     "   Singular Pade system for DR ={r}and NP ={i}\n   Try a different combination of DR and "
     "NP.",
     "the rational coefficients do not exist for this step and np (np 1 with 2 constraints, a "
     "zero step)"},
    {archive_no_header, "archive_no_header", refusal, run, " ERROR outhlad - No header info found ",
     "run mode 3: record 1 of the archive lacks its marker; headings archived before stay"},
    {archive_element_count, "archive_element_count", refusal, run,
     "   Nothing archived: {s} {s}, this run has {g}",
     "run mode 3, once: the archive was made for another element count (its signature from "
     "pemarch-archive says so, or its size against its axes); no heading is written, the run "
     "goes on"},
    {archive_cell_outside, "archive_cell_outside", refusal, run,
     "   Nothing archived for heading{r}",
     "run mode 3: the heading's cell lies outside the archive's axes (the cells are named); the "
     "run goes on"},
    {archive_record_beyond_limit, "archive_record_beyond_limit", refusal, run,
     "   Nothing archived for heading{r}record beyond the file size limit",
     "run mode 3: the heading's record would lie beyond the largest file; the run goes on"},
    {archive_elements_beyond, "archive_elements_beyond", refusal, run,
     "   Nothing archived for heading{r}elements{i}",
     "run mode 3: an element count the archive record cannot hold; the run goes on"},
    {archive_cell_edge, "archive_cell_edge", warning, run,
     "   Warning: on a cell edge within rounding:{s}",
     "run mode 3, once: a value lies within rounding of a cell edge and may stand in the "
     "neighbouring cell; the records are written"},
    {step_amplifies, "step_amplifies", warning, both,
     "{s}: the rational step may grow the field by G = {s} dB over {s} ({s}).\n{s}",
     "G, the number of steps a set of rational coefficients is used for times 20 log10 of the "
     "largest |R| of the step on the grid's spectrum, exceeds 1 dB: the march may amplify that "
     "part of the field by G (the main march's steps of dr, each element step of the array "
     "phase)"},
    {field_grew, "field_grew", warning, run,
     "   Warning: the field grew by {s} dB above its size after the start, at range {s} m.\n   {s}",
     "the field's energy flux rose more than 3 dB above its value after the start: the march "
     "amplifies (or a negative bottom attenuation, named, adds energy)"},
    {precision_double, "precision_double", note, run,
     "   Precision: double ({s}: float would lose accuracy on this grid).",
     "--precision auto took the double engine"},
    {archive_file_torn, "archive_file_torn", refusal, run,
     "   Nothing archived: {s} is torn ({s} bytes): {s}; pemarch-archive repair drops the torn "
     "record",
     "run mode 3, once per file: the archive or its fallback file ends inside a record (an "
     "interrupted copy, a crash); nothing is written into it, the run goes on"},
    {archive_passed_over, "archive_passed_over", warning, run,
     "   Warning: {s} exists but cannot be written ({s}): the records go to {s}",
     "run mode 3, once: the archive exists but cannot be opened for writing (read-only, "
     "another user's, a directory); the records are appended to the fallback file"},
    // ---- The input check's findings ----
    {range_in_km, "range_in_km", warning, check,
     "{s}: maximum range {s} m is under {s} m: ranges are in metres (is it in km?)",
     "a maximum range under 100 m"},
    {frequency_in_khz, "frequency_in_khz", warning, check,
     "{s}: frequency {s} Hz is under {s} Hz: frequencies are in Hz (is it in kHz?)",
     "a frequency under 1 Hz"},
    {receiver_below_grid, "receiver_below_grid", warning, both,
     "{s}: receiver depth {s} m lies below the grid bottom at {s} m (the field is zero there)",
     "the receiver lies below the deepest grid point: the transmission loss is about 400 dB"},
    {plot_below_grid, "plot_below_grid", warning, both,
     "{s}: plot depth {s} m lies below the grid bottom at {s} m (field records hold zeros below "
     "it)",
     "run mode 1: field records reach below the grid, where the field is zero"},
    {source_below_seafloor, "source_below_seafloor", warning, check,
     "{s}: source depth {s} m lies below the seafloor at {s} m at the source{s}",
     "the source lies in the bottom (and maybe in its absorbing layer)"},
    {receiver_below_seafloor, "receiver_below_seafloor", warning, check,
     "{s}: receiver depth {s} m lies below the seafloor at {s} m at the source{s}",
     "the receiver lies in the bottom (and maybe in its absorbing layer)"},
    {coarse_grid, "coarse_grid", warning, check,
     "{s}: depth step {s} m gives {s} points per wavelength ({s} m at {s} m/s); about {s} are "
     "needed: a step of at most {s} m",
     "fewer than about 10 grid points per wavelength of the slowest sound speed"},
    {long_step, "long_step", warning, check,
     "{s}: range step {s} m is {s} wavelengths ({s} m at the reference speed {s} m/s)",
     "a range step of more than 10 reference wavelengths"},
    {constraints_dropped_early, "constraints_dropped_early", warning, check,
     "{s}: the stability constraints are dropped at {s} m, near the start of a range-dependent "
     "run (the environment changes up to {s} m); a drop range below dr keeps them for the whole "
     "run",
     "the stability constraints dropped within the first tenth of a range-dependent run"},
    {profile_points_outside, "profile_points_outside", warning, check,
     "{s}: {s} outside the grid, the first at depth {s} m (the grid ends at {s} m); only the "
     "last value is used, on the deepest grid point",
     "profile points beyond the grid bottom"},
    {value_not_read, "value_not_read", warning, check, "{s}: \"{s}\"{s} is not read",
     "a value after the last item of a record, or beyond column 60 of the source line"},
    {values_spread, "values_spread", warning, check,
     "{s}: its values continue on line {s} (a value missing on line {s}?)",
     "the values of one record spread over more than one line"},
    {more_values_not_read, "more_values_not_read", warning, check,
     "input: {s} more records with values that are not read",
     "the count of further records with values that are not read"},
    {more_values_spread, "more_values_spread", warning, check,
     "input: {s} more records whose values continue on the next line",
     "the count of further records spread over lines"},
    {source_values_after_fourth, "source_values_after_fourth", warning, check,
     "{s}: values after the fourth (the run mode) are not read",
     "the source line holds more than four values"},
    {run_mode_not_integer, "run_mode_not_integer", warning, check,
     "{s}: the fourth value is not an integer run mode; the run takes run mode 1",
     "the run mode of the source line is not an integer"},
    {lines_never_read, "lines_never_read", warning, check,
     "record {s} (input): {s} from here on are never read (the march ends at {s} m)",
     "lines after the last record the march reads"},
    {no_archive, "no_archive", warning, check,
     "{s}: run mode 3, and there is no {s} in {s}: the records would be appended to {s}",
     "run mode 3 without a results archive to fill"},
    {float_loses_accuracy, "float_loses_accuracy", warning, check,
     "{s}, {s}: --precision float on {s} m in steps of {s} m on a depth step of {s} m ({s}): "
     "float loses accuracy; auto runs double",
     "--precision float on a grid where float loses accuracy"},
    {read_not_a_number, "read_not_a_number", refusal, check,
     "{s}, item {s}: \"{s}\" is not a number",
     "a value that is no number (the run ends with error 59 or 64)"},
    {read_not_an_integer, "read_not_an_integer", refusal, check,
     "{s}, item {s}: \"{s}\" is not an integer",
     "an integer written with a point or an exponent "
     "(the run ends with error 64)"},
    {read_integer_too_large, "read_integer_too_large", refusal, check,
     "{s}, item {s}: \"{s}\" does not fit a 4-byte integer",
     "an integer beyond the 4-byte range (the run ends with error 64)"},
    {read_beyond_single, "read_beyond_single", refusal, check,
     "{s}, item {s}: \"{s}\" lies beyond the single-precision range",
     "a real beyond single precision (the run ends with error 64)"},
    {read_ends_early, "read_ends_early", refusal, check,
     "{s}: the input ends after this line, before the record is complete ({s} of {s} values "
     "read)",
     "the input ends inside a record (the run ends with error 24)"},
    {input_missing, "input_missing", refusal, check, "the input file {s} does not exist ({s})",
     "no input file (the run ends with error 29)"},
    {input_unreadable, "input_unreadable", refusal, check, "{s}",
     "the input cannot be read (the fatal diagnostic the run would end with)"},
    {setup_fault, "setup_fault", refusal, check,
     "setup meets a floating-point fault ({s}): the run would end there with exit status {s}{s}",
     "setup's arithmetic faults (the run ends with 65, 72 or 73): a zero frequency, reference "
     "speed, depth step, sound speed or density, named with its record"},
    // ---- Slips named where they are made ----
    {seafloor_below_grid, "seafloor_below_grid", warning, both,
     "{s}: the seafloor at {s} m (range {s} m) lies at or below the grid bottom at {s} m: the "
     "whole grid is water, the bottom and its absorbing layer are gone (is the grid depth meant "
     "deeper?)",
     "the bathymetry reaches the grid bottom within the march: nothing absorbs what reaches it"},
    {water_speed_implausible, "water_speed_implausible", warning, both,
     "{s}: water sound speed {s} m/s is no sound speed of water ({s} to {s} m/s{s})",
     "a water sound speed outside 1300 to 1800 m/s (km/s for m/s, a digit too many)"},
    {bottom_speed_implausible, "bottom_speed_implausible", warning, both,
     "{s}: bottom sound speed {s} m/s is no sound speed of a seafloor ({s} to {s} m/s{s})",
     "a bottom sound speed outside 1000 to 7000 m/s"},
    {density_implausible, "density_implausible", warning, both,
     "{s}: bottom density {s} is no density relative to water ({s} to {s}{s})",
     "a bottom density outside 0.5 to 5 times that of water (kg/m3 for the relative density, a "
     "lost decimal point)"},
    {attenuation_negative, "attenuation_negative", warning, check,
     "{s}: bottom attenuation {s} dB per wavelength is negative: a gain, under which the field "
     "grows (a negative value marks a gap only after the first point)",
     "a negative bottom attenuation kept as a value (the first point of the profile)"},
    {bathymetry_backwards, "bathymetry_backwards", warning, check,
     "{s}: range {s} m lies before the previous point's {s} m: bathymetry ranges must increase "
     "along the track",
     "a bathymetry range that goes backwards"},
    {profile_depths_backwards, "profile_depths_backwards", warning, check,
     "{s}: depth {s} m lies above the previous point's {s} m: the point is stored where it "
     "falls, over the values there (profile depths must increase)",
     "a profile depth that goes backwards"},
    {offsets_in_metres, "offsets_in_metres", warning, check,
     "{s}: the array is {s} km long: offsets are in km (is it in metres?)",
     "a line array longer than 10 km"},
    {no_headings, "no_headings", warning, check,
     "{s}: no headings (count {s}): run mode {s} marches and writes nothing",
     "run modes 2 and 3 without a heading"},
    {grid_depth, "grid_depth", refusal, run,
     "   Grid depth must be at least 1.5 depth steps (one point below the surface), found{r}",
     "a grid depth without a point below the surface (negative or zero, or under 1.5 steps)"},
    {receiver_beyond_arrays, "receiver_beyond_arrays", refusal, run,
     "   Receiver depth must be below {g}, where the arrays end (the grid ends at {g}), found{r}",
     "a receiver depth beyond the arrays"},
    {array_marched_back, "array_marched_back", warning, both,
     "{s}: heading {s} marches the array {s} m back toward the source: each step back grows what "
     "the march had damped by up to {s} dB, {s} dB in all, beyond the {s} dB that {s} precision "
     "keeps below the field, from about {s} m back on.\nIts pressures there are noise: point the "
     "array away from the source, or shorten it.",
     "an element step of negative length grows the parts of the field that the forward march "
     "damped (evanescent and attenuated waves), from the rounding level: over enough steps back "
     "they swamp the field"},
    {step_pole, "step_pole", warning, both,
     "{s}: the rational step has a pole on the grid's spectrum, at X = {s}, and is used for {s} "
     "({s}): the part of the field near X can grow without bound.\n{s}",
     "a pole of the rational step lies on the grid's spectrum"},
    {march_update_fault, "march_update_fault", refusal, check,
     "the march meets, at range {s} m, a floating-point fault ({s}): the run would end there "
     "with exit status {s}{s}",
     "the march's updates (a later environment block, the seafloor, the constraints dropped) "
     "fault (the run ends with 65, 72 or 73)"},
    {array_back_overflows, "array_back_overflows", refusal, check,
     "{s}: heading {s} marches the array {s} m back toward the source, growing what the march "
     "had damped by {s} dB from {s} dB below the field: beyond the range of the single-precision "
     "results, the run would end with a floating overflow (exit status 72)",
     "the march back grows the damped parts of the field beyond what the results can hold: "
     "the run is expected to end with a floating overflow"},
    {steep_rotation, "steep_rotation", warning, check,
     "--rotation {s}: a rotation above 45 degrees makes steep waves grow slightly (about 2.5 dB "
     "over 4 km at 60 degrees, 25 dB at 90); 30 to 45 is the useful range",
     "a rotation of the rational step above 45 degrees"},
    {rotation_suggested, "rotation_suggested", warning, check,
     "{s}: the constrained step of dr = {s} m leaves an evanescent wave (X = -1.1) {s} of its "
     "amplitude after 1 km, and what the moving seafloor scatters lingers; --rotation 45 damps "
     "it without constraints",
     "a range-dependent run whose constrained step damps evanescent waves too little"},
    {seafloor_off_midpoint, "seafloor_off_midpoint", warning, check,
     "{s}: the seafloor at {s} m lies {s} m from its cell's midpoint at {s} m, where the "
     "midpoint rule puts it: the steepest trapped mode's phase is {s} rad off at {s} m; "
     "--seafloor exact puts the seafloor at its depth",
     "a flat seafloor far from its cell's midpoint, where the default rule puts it"},
    {density_step_midpoint, "density_step_midpoint", warning, check,
     "{s}: the density step of {s} at the seafloor: the midpoint rule's mean of 1/rho across it "
     "is {s} % above the series mean, an error of first order in the depth step; --seafloor "
     "exact is of second order",
     "a large density step at the seafloor under the default rule"},
    // checkrun: the results files, judged alike by the run and by the check.
    {archive_header_missing, "archive_header_missing", refusal, check,
     "{s}: {s} holds {s} bytes, fewer than the 80 of record 1's header block: the run would end "
     "with error 36 (attempt to access non-existent record)",
     "run mode 3 with an archive too short to hold record 1's header block (an empty file)"},
    {fallback_unwritable, "fallback_unwritable", refusal, check,
     "{s}: the records would be appended to {s}, which cannot be written ({s}): the run would "
     "end with error 38",
     "run mode 3 without an archive to write, and a fallback file the run cannot append to (a "
     "directory, a read-only file or directory)"},
};

// The enumerators have no explicit values, so they count up from 0 and the last one plus 1 is
// their number. This catches an identifier inserted before the last one without its entry, and an
// entry missing at the end of the table, which the order check below cannot see. The expression
// names the last enumerator: if another is appended after fallback_unwritable, this line must name
// the new one in the same change. Otherwise an appended identifier without an entry would still
// pass.
static_assert(std::size(table) == static_cast<std::size_t>(fallback_unwritable) + 1,
              "one entry per message");

// Compares the position of each entry with the value of its id: mz_limit is 0 and must come first,
// mp_limit is 1 and must come second. Two neighbours swapped by mistake leave the size right but
// fail here, as does an entry given twice. Only the id is compared. The quoted name beside it, the
// kind, the use and the placeholders are not, so a name that is misspelled or copied from the
// entry above still compiles and has to be checked by eye.
constexpr bool in_order() {
  // The bound is the table's own size and not the number of identifiers, so a table that merely
  // stops early passes this loop; the size assertion above covers that case. The cast is needed
  // because a scoped enumeration does not compare with an integer. It is well defined for a
  // position past the last identifier too, since MessageId has int as its underlying type, and
  // such a surplus entry then fails the comparison.
  for (std::size_t k = 0; k < std::size(table); ++k)
    if (table[k].id != static_cast<MessageId>(k)) return false;
  // Reached only when entry k has the identifier of value k for the whole table, which rules out
  // duplicates and gaps between entries. Together with the size assertion this gives exactly one
  // entry for each identifier.
  return true;
}
// The order matters because it lets an entry be found by position: the entry of an id is the one
// at index static_cast<std::size_t>(id), with no search. The test runs during compilation, so a
// misplaced entry stops the build and costs the program nothing when it runs. The failure text
// does not say which entry is wrong; look for the first one whose place differs from that of its
// identifier in MessageId. An identifier moved in the enumeration needs its entry moved likewise.
static_assert(in_order(), "the table is in the order of MessageId");

}  // namespace

// The table has internal linkage, so other files reach it through this view. The span copies
// nothing and takes its length from the array, so callers need no separate count. The array has
// static storage and is a compile-time constant: the view stays valid for the whole program and
// can be used even while other files initialise their static objects. Its elements are const, so
// no caller can alter an entry through it.
std::span<const MessageEntry> message_table() { return table; }

}  // namespace pemarch
