// The lane codes: which this machine runs, their names and widths, and the
// fields and coefficients of a batch.
#include <cstddef>
#include <vector>

#include "march/lane_arithmetic.h"
#include "march/march.h"

namespace pemarch {

namespace {

bool machine_has_avx2() {
#ifdef PEMARCH_X86_LANES
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

using lanes::full_width;
using lanes::narrow_width;

// The AVX-512 lane codes keep to 256-bit registers in the AVX-512 encoding, which takes the VL
// extension as well as the F foundation.
bool machine_has_avx512() {
#ifdef PEMARCH_X86_LANES
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

// The arithmetic is settled before the instruction set: fused_arithmetic() alone decides whether
// the lanes fuse, so AVX-512 changes the encoding but not the rounding.
LaneCode lane_code() {
  const bool avx512 = machine_has_avx512();
  if (fused_arithmetic()) return avx512 ? LaneCode::fused_avx512 : LaneCode::fused;
  if (avx512) return LaneCode::avx512;
  return machine_has_avx2() ? LaneCode::avx2 : LaneCode::baseline;
}

// Baseline always comes first, and stands alone without AVX2; with FMA and AVX-512 too, the order
// is baseline, avx2, fused, avx512, fused_avx512.
std::vector<LaneCode> runnable_lane_codes() {
  std::vector<LaneCode> codes = {LaneCode::baseline};
  if (!machine_has_avx2()) return codes;
  codes.push_back(LaneCode::avx2);
  // Fused lanes need the FMA that the fused one-field step needs.
  const bool fma = machine_has_fma();
  if (fma) codes.push_back(LaneCode::fused);
  if (machine_has_avx512()) {
    codes.push_back(LaneCode::avx512);
    if (fma) codes.push_back(LaneCode::fused_avx512);
  }
  return codes;
}

bool lane_code_fuses(LaneCode code) {
  return code == LaneCode::fused || code == LaneCode::fused_avx512;
}

const char* lane_code_name(LaneCode code) {
  switch (code) {
    case LaneCode::fused:
      return "fused";
    case LaneCode::avx2:
      return "avx2";
    case LaneCode::baseline:
      return "baseline";
    case LaneCode::fused_avx512:
      return "fused_avx512";
    case LaneCode::avx512:
      return "avx512";
  }
  return "?";
}

int lane_width(LaneCode code, bool narrow) {
  // The || binds tighter than the ?:, so baseline gets the narrow width whatever `narrow` says.
  return code == LaneCode::baseline || narrow ? narrow_width : full_width;
}

void reserve_lane_fields(int n_depth, LaneFields& fields, int depths) {
  fields.code = lane_code();
  fields.lanes = lane_width(fields.code);
  fields.n_points = n_depth + 2;
  fields.depths = depths > 1 ? depths : 1;
  // Three points at least: a step reads points 1..3 before it looks at n_depth.
  const std::size_t per_depth = std::size_t(n_depth + 2 > 3 ? n_depth + 2 : 3) * 2 * max_lanes;
  fields.field.assign(per_depth * std::size_t(fields.depths), Real(0));
  fields.forward.assign(per_depth * std::size_t(fields.depths), Real(0));
  // No factor of depths here: a lane's super-diagonal is rebuilt once per term and shared by all
  // its depths.
  fields.upper.assign(per_depth, Real(0));
}

void set_lane_coefficients(int lane, int np, const PadeTerms& pade, LaneCoefficients& lanes) {
  for (int l = 1; l <= np; ++l) {
    // Terms are max_lanes apart whatever width is marched, as LaneMarch's coefficient() reads
    // them: term 2 of lane 3 is at max_lanes + 3. Other lanes keep their values.
    const std::size_t at = std::size_t(l - 1) * max_lanes + std::size_t(lane);
    lanes.num_re[at] = pade.pade_num(l).real();
    lanes.num_im[at] = pade.pade_num(l).imag();
    lanes.den_re[at] = pade.pade_den(l).real();
    lanes.den_im[at] = pade.pade_den(l).imag();
  }
}

}  // namespace pemarch
