// The run's settings from the environment: PEMARCH_THREADS, PEMARCH_PORTABLE
// and the refusal of a PEMARCH_PRECISION of another word.
#include "cli/settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "io/free_format.h"
#include "io/run_end.h"

namespace pemarch {

namespace {

// The refusal of a setting: one console record naming the variable, what it
// may be, and (the first 40 characters of) what it is.
[[noreturn]] void refuse(std::string_view name, std::string_view allowed, const char* value) {
  const std::string shown = std::string(value).substr(0, 40);
  stop_run({std::string(TextRecord()
                            .text("   " + std::string(name) + " must be " + std::string(allowed) +
                                  ", found '" + shown + "'")
                            .str())});
}

}  // namespace

int array_phase_threads() {
  const char* value = std::getenv("PEMARCH_THREADS");
  if (value == nullptr || *value == '\0') {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(hardware > INT_MAX ? INT_MAX : hardware);
  }
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || n < 1 || n > INT_MAX)
    refuse("PEMARCH_THREADS", "a whole number of at least 1", value);
  return static_cast<int>(n);
}

bool portable_arithmetic_requested() {
  const char* value = std::getenv("PEMARCH_PORTABLE");
  if (value == nullptr || *value == '\0') return false;
  const std::string_view text = value;
  if (text == "0") return false;
  if (text == "1") return true;
  refuse("PEMARCH_PORTABLE", "0 or 1", value);
}

void refuse_precision_variable() {
  const char* value = std::getenv("PEMARCH_PRECISION");
  refuse("PEMARCH_PRECISION", "float, double or auto", value != nullptr ? value : "");
}

}  // namespace pemarch
