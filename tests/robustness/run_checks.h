// What any run of the program, on any input, may end with and leave behind:
// 0, a refusal (3) with its console record, or a fatal status with its one
// diagnostic line; console
// records that end in CR LF, and output files that hold whole records of
// finite values only.  Used after every run of the mutation test and the
// failing-file tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "robustness/child_run.h"

namespace pemarch::testing {

// The exit statuses a run may end with, and the diagnostic text of each
// non-zero one ("end-of-file during read", ..., "floating divide by zero").
const std::vector<int>& allowed_exit_statuses();
std::string diagnostic_text(int status);

// What is wrong with how the run ended: a signal or a timeout, a sanitizer
// report, a status outside the set, a standard error stream that is not empty
// (status 0 or 3) or not exactly the one diagnostic line of its status, a
// refusal without a console record, console
// output that is not whole CR LF records.  Empty when nothing is.
std::vector<std::string> run_end_problems(const ChildRun& run);

// The unformatted records of a file, or nothing when its bytes are not a
// sequence of whole records (length, data, the same length).
std::optional<std::vector<std::string>> unformatted_records(const std::string& bytes);

// What is wrong with the files a run left in `dir`: unit 2 (fort.2) and unit 3
// (fort.3, records or text) and the fallback archive must hold whole records
// of finite values; the results archive, when `archive_head` (the first 80
// bytes it was prepared with) is given, must keep its grid definition.
std::vector<std::string> output_file_problems(const std::filesystem::path& dir,
                                              const std::string& archive_head = {});

}  // namespace pemarch::testing
