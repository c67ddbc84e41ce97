// The usage text of the program, and the tables it shares with the
// documentation: the environment variables and the exit statuses.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pemarch {

// One row of a reference table: what (a variable, a status) and its meaning.
struct ReferenceRow {
  std::string_view what;
  std::string_view meaning;
};

std::span<const ReferenceRow> environment_variables();
std::span<const ReferenceRow> exit_statuses();

// Prints the usage text on standard output.  `double_only` for a build whose
// one engine computes in double precision.
void print_usage(const std::string& program, bool double_only);

}  // namespace pemarch
