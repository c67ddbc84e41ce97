// Test helper: the Pekeris validation case of the program (150 Hz, 60 m of
// 1500 m/s water over 1650 m/s, density 1.7, 0.3 dB per wavelength, source
// at 20 m, receiver at 45 m, to 8 km) and its comparison with the exact
// normal-mode solution.
#pragma once

#include "support/input_deck.h"
#include "support/pekeris.h"
#include "support/tl_file.h"

namespace pemarch::testing {

inline const PekerisWaveguide pekeris_guide{150, 60, 1500, 1650, 1.7, 0.3};

// The program's input: the half-space is emulated by 200 m of bottom whose
// attenuation ramps up over its lower half; one stability constraint, kept
// for the first step only.
InputDeck pekeris_deck(double depth_step, double dr, int np);

struct Comparison {
  double p90;          // 90th percentile of |TL difference|, dB
  double median;       // median of the signed difference, dB
  std::size_t points;  // ranges compared
};

// Compares beyond 20 water depths, leaving out the deep interference nulls of
// the exact field (more than 6 dB below its intensity average over +-200 m).
Comparison compare_with_exact(const TlCurve& run, const PekerisModes& modes);

}  // namespace pemarch::testing
