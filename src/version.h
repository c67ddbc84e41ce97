// The release number of the programs, and the commit they were built from.
#pragma once

#include <string>
#include <string_view>

namespace pemarch {

// "<program> 0.2.0 (git 1a2b3c4)", or without the parenthesis when the build
// was not made from a git checkout.
std::string version_line(std::string_view program);

}  // namespace pemarch
