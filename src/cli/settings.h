// The run's settings from the environment, besides the file names of the
// units: the threads of the array phase, the portable arithmetic and the
// precision.  A
// value that is not allowed is refused with one console record and the stop.
#pragma once

namespace pemarch {

// PEMARCH_THREADS when set and not empty, else the hardware threads; a value
// that is not a whole number of at least 1 is refused.
int array_phase_threads();

// PEMARCH_PORTABLE: 1 asks for the portable arithmetic, 0 (or unset, or
// empty) for the machine's own; anything else is refused.
bool portable_arithmetic_requested();

// The refusal of a PEMARCH_PRECISION that is not float, double or auto (used
// when no --precision overrides it).
[[noreturn]] void refuse_precision_variable();

}  // namespace pemarch
