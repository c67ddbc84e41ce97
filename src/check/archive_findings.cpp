// The input check's findings about the results files of run mode 3: no
// archive to fill, and what the run would say of the archive and its
// fallback file at its first heading (output/archive_damage.h), found with
// the run's own verdicts and without writing anything: a torn file, an
// archive made for another element count or without its header, a fallback
// file that cannot be written, an archive that exists but cannot be written.
#include <filesystem>
#include <string>

#include "check/check_parts.h"
#include "output/archive_damage.h"

namespace pemarch::check {

namespace {

using enum MessageId;

// The run touches the archive files only at the headings of run mode 3.
bool archives(const CheckedInput& in) {
  return in.state.grid.run_mode == 3 && in.state.array.n_heading >= 1;
}

}  // namespace

void warn_no_archive(const CheckedInput& in, Findings& out) {
  if (in.state.grid.run_mode != 3) return;
  const std::string& dir = in.command.output_dir;
  // A link to a missing file is an archive passed over (warn_archive_files).
  std::error_code error;
  if (std::filesystem::exists(
          std::filesystem::symlink_status(in.command.files.archive.path, error)))
    return;
  out.push_back(finding(
      no_archive, place_of(in.log, InputRecord::source_line, 4),
      {record_label(in.log, InputRecord::source_line), archive_file_name,
       dir.empty() ? std::string("the working directory") : "'" + dir + "'", fallback_file_name}));
}

void warn_archive_files(const CheckedInput& in, Findings& out) {
  if (!archives(in)) return;
  const RunFiles& files = in.command.files;
  const ForeseenArchive foreseen =
      foresee_archive(files.archive, files.fallback, in.state.array.n_elem);
  const MessagePlace place = place_of(in.log, InputRecord::source_line, 4);
  for (const ArchiveVerdict& verdict : foreseen.verdicts)
    out.push_back({verdict.id, place, run_lines(verdict.records)});
  if (foreseen.header_missing)
    out.push_back(
        finding(archive_header_missing, place,
                {record_label(in.log, InputRecord::source_line),
                 shown_file_name(files.archive.name), std::to_string(*foreseen.header_missing)}));
  if (foreseen.fallback_unwritable)
    out.push_back(finding(fallback_unwritable, place,
                          {record_label(in.log, InputRecord::source_line),
                           shown_file_name(files.fallback.name), *foreseen.fallback_unwritable}));
}

}  // namespace pemarch::check
