// The arithmetic of fields marched in the lanes of vector registers: GCC
// vector types of any width, complex pairs of them, loads, stores and the
// fused multiply-add; the explicit row product and the substitution step of
// march_step, lane by lane; and the rebuild of one row of a term's normalised
// matrices on every lane, with build_operators_portable's operations in its
// order.  Used by the lane kernels of src/march alone.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "march/march.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>  // declares the vector multiply-add builtins
#define PEMARCH_X86_LANES 1
#endif

// The vector helpers pass wide vectors by value, inline only: no such
// function is called across an ABI boundary, so the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pemarch::lanes {

// Lanes of a full batch and of a narrow one, by the precision of the fields.
constexpr int full_width = std::is_same_v<Real, float> ? max_lanes : max_lanes / 2;
constexpr int narrow_width = full_width / 2;

template <class T, int lane_count>
struct VectorOf {
  typedef T type __attribute__((vector_size(sizeof(T) * lane_count)));
};
// One value of T per lane, `lane_count` lanes.
template <class T, int lane_count>
using Lanes = typename VectorOf<T, lane_count>::type;

// A complex value in every lane.
template <class V>
struct Pair {
  V re, im;
};

// The value x in every lane (0 + x would turn -0 into +0): a shuffle of lane
// 0, which GCC makes one broadcast, where a vector literal of copies becomes
// a chain of lane inserts once inlined into a loop of another target.
template <class V, class T>
[[gnu::always_inline]] inline V splat(T x) {
  constexpr int n = int(sizeof(V) / sizeof(T));
  using Scalar = Lanes<T, 16 / sizeof(T)>;
  const Scalar s = {x};
  if constexpr (n == 1) return V{x};
  if constexpr (n == 2) return __builtin_shufflevector(s, s, 0, 0);
  if constexpr (n == 4) return __builtin_shufflevector(s, s, 0, 0, 0, 0);
  if constexpr (n == 8) return __builtin_shufflevector(s, s, 0, 0, 0, 0, 0, 0, 0, 0);
}

template <class V, class T>
[[gnu::always_inline]] inline V load(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V, class T>
[[gnu::always_inline]] inline void store(T* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

#ifdef PEMARCH_X86_LANES
// a b + c with one rounding in every lane.  Only the fused code calls it,
// and that is compiled for machines with FMA.
template <class V>
[[gnu::always_inline]] inline V multiply_add(V a, V b, V c) {
  using Element = std::remove_cvref_t<decltype(a[0])>;
  if constexpr (std::is_same_v<Element, float> && sizeof(V) == 32) {
    return __builtin_ia32_vfmaddps256(a, b, c);
  } else if constexpr (std::is_same_v<Element, float> && sizeof(V) == 16) {
    return __builtin_ia32_vfmaddps(a, b, c);
  } else if constexpr (std::is_same_v<Element, double> && sizeof(V) == 32) {
    return __builtin_ia32_vfmaddpd256(a, b, c);
  } else {
    static_assert(std::is_same_v<Element, double> && sizeof(V) == 16,
                  "no multiply-add for these lanes");
    return __builtin_ia32_vfmaddpd(a, b, c);
  }
}
#else
template <class V>
V multiply_add(V, V, V);  // never instantiated: no fused lanes without x86 FMA
#endif

// The two operations of a march step on every lane of FieldLanes, with march_step's
// arithmetic (fused or portable) and in its order, so that each lane holds
// the bits of the one-field step.
template <class FieldLanes, bool fused_arithmetic>
struct StepLanes {
  using ComplexLanes = Pair<FieldLanes>;

  // The explicit product of a row, b = lower u0 + diag u1 + upper u2, plus the
  // step's offset on the real part: march_step's row_product.
  [[gnu::always_inline]] static inline ComplexLanes product(
      const ComplexLanes& lo, const ComplexLanes& di, const ComplexLanes& up,
      const ComplexLanes& u0, const ComplexLanes& u1, const ComplexLanes& u2, FieldLanes eps) {
    FieldLanes br, bi;
    if constexpr (fused_arithmetic) {
      br = lo.re * u0.re;
      br = multiply_add(-lo.im, u0.im, br);
      br = multiply_add(di.re, u1.re, br);
      br = multiply_add(-di.im, u1.im, br);
      br = multiply_add(up.re, u2.re, br);
      br = multiply_add(-up.im, u2.im, br);
      bi = lo.re * u0.im;
      bi = multiply_add(lo.im, u0.re, bi);
      bi = multiply_add(di.re, u1.im, bi);
      bi = multiply_add(di.im, u1.re, bi);
      bi = multiply_add(up.re, u2.im, bi);
      bi = multiply_add(up.im, u2.re, bi);
    } else {
      br = lo.re * u0.re - lo.im * u0.im + (di.re * u1.re - di.im * u1.im) +
           (up.re * u2.re - up.im * u2.im);
      bi = lo.re * u0.im + lo.im * u0.re + (di.re * u1.im + di.im * u1.re) +
           (up.re * u2.im + up.im * u2.re);
    }
    return {br + eps, bi};
  }

  // One substitution step, x <- c + eps - a x: march_step's substitute.
  [[gnu::always_inline]] static inline void substitute(const ComplexLanes& c, const ComplexLanes& a,
                                                       ComplexLanes& x, FieldLanes eps) {
    const FieldLanes cr = c.re + eps;
    FieldLanes nr, ni;
    if constexpr (fused_arithmetic) {
      nr = multiply_add(-a.re, x.re, multiply_add(a.im, x.im, cr));
      ni = multiply_add(-a.im, x.re, multiply_add(-a.re, x.im, c.im));
    } else {
      nr = cr - (a.re * x.re - a.im * x.im);
      ni = c.im - (a.re * x.im + a.im * x.re);
    }
    x = {nr, ni};
  }
};

// The rebuild's arithmetic on `lane_count` lanes, as many as one register holds in
// double precision: build_operators_portable's operations, lane by lane.
template <class StoredReal, int lane_count, int register_bytes, bool fused_arithmetic>
struct RebuildLanes {
  using Stored = Lanes<StoredReal, lane_count>;  // stored values
  using Wide = Lanes<double, lane_count>;        // intermediates
  using StoredComplex = Pair<Stored>;
  using WideComplex = Pair<Wide>;

  [[gnu::always_inline]] static inline Wide wide(Stored x) {
#ifdef PEMARCH_X86_LANES
    // One conversion of the whole register (GCC's generic form goes by halves).
    if constexpr (register_bytes == 32 && std::is_same_v<StoredReal, float> && lane_count == 4) {
      return __builtin_ia32_cvtps2pd256(x);
    }
#endif
    return __builtin_convertvector(x, Wide);
  }
  [[gnu::always_inline]] static inline Stored narrow(Wide x) {
    return __builtin_convertvector(x, Stored);
  }
  // Rounded to the stored precision and widened again.
  [[gnu::always_inline]] static inline Wide stored(Wide x) { return wide(narrow(x)); }

  // Products of two single-precision values are exact in double precision,
  // so a multiply-add of one with the other gives the bits of the plain
  // product and sum.
  static constexpr bool exact_products = fused_arithmetic && std::is_same_v<StoredReal, float>;

  // a b - c d and a d + c b, the parts of a complex product, for stored a, b, c, d.
  [[gnu::always_inline]] static inline Wide difference(Wide a, Wide b, Wide c, Wide d) {
    if constexpr (exact_products) return multiply_add(a, b, -(c * d));
    return a * b - c * d;
  }
  [[gnu::always_inline]] static inline Wide sum(Wide a, Wide b, Wide c, Wide d) {
    if constexpr (exact_products) return multiply_add(a, b, c * d);
    return a * b + c * d;
  }

  // m + c z, rounded as stored; z is the same in every lane.
  [[gnu::always_inline]] static inline WideComplex mass_plus(double m, const WideComplex& c,
                                                             double z_re, double z_im) {
    const Wide zr = splat<Wide>(z_re), zi = splat<Wide>(z_im);
    return {stored(m + difference(c.re, zr, c.im, zi)), stored(sum(c.re, zi, c.im, zr))};
  }

  // z r, rounded to the stored precision.
  [[gnu::always_inline]] static inline StoredComplex scaled(const WideComplex& z,
                                                            const WideComplex& r) {
    return {narrow(z.re * r.re - z.im * r.im), narrow(z.re * r.im + z.im * r.re)};
  }

  // One row of both normalised matrices of a term.
  struct Row {
    StoredComplex rhs_lower, rhs_diag, rhs_upper, lhs_lower, lhs_upper;
  };

  // Row k of a term, as build_operators_portable makes it from the frozen
  // operator row `r`: both assembled rows, the pivot against `upper` (the
  // previous row's normalised super-diagonal, as stored; updated here to this
  // row's), and the division by it folded into the stored values.
  [[gnu::always_inline]] static inline Row rebuild(const double* r, double m_off, double m_diag,
                                                   const WideComplex& num, const WideComplex& den,
                                                   WideComplex& upper) {
    const WideComplex lhs_lower = mass_plus(m_off, den, r[0], r[1]);
    const WideComplex lhs_diag = mass_plus(m_diag, den, r[2], r[3]);
    const WideComplex lhs_upper = mass_plus(m_off, den, r[4], r[5]);
    const Wide prod_re = difference(lhs_lower.re, upper.re, lhs_lower.im, upper.im);
    const Wide prod_im = sum(lhs_lower.re, upper.im, lhs_lower.im, upper.re);
    // The pivot w and -Im w (subtraction is exact under negation), its
    // squared modulus and reciprocal conj(w) / |w|^2.
    const Wide w_re = lhs_diag.re - prod_re;
    const Wide minus_w_im = prod_im - lhs_diag.im;
    const Wide w_norm = w_re * w_re + minus_w_im * minus_w_im;
    const WideComplex recip = {w_re / w_norm, minus_w_im / w_norm};
    Row row;
    row.lhs_lower = scaled(lhs_lower, recip);
    row.lhs_upper = scaled(lhs_upper, recip);
    row.rhs_lower = scaled(mass_plus(m_off, num, r[0], r[1]), recip);
    row.rhs_diag = scaled(mass_plus(m_diag, num, r[2], r[3]), recip);
    row.rhs_upper = scaled(mass_plus(m_off, num, r[4], r[5]), recip);
    upper = {wide(row.lhs_upper.re), wide(row.lhs_upper.im)};
    return row;
  }
};

// Sets part h of a vector (its lanes h * n .. h * n + n - 1, n the lanes of
// Narrow) from a narrower one.
template <class Narrow, class V>
[[gnu::always_inline]] inline void set_part(V& v, int h, const Narrow& p) {
  std::memcpy(reinterpret_cast<char*>(&v) + std::size_t(h) * sizeof(Narrow), &p, sizeof p);
}

}  // namespace pemarch::lanes
