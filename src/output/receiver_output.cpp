// Pressure and transmission loss at the receiver depth, and the decimated
// field records of the line/grid output.
//
// The marched field u is turned into pressure by the field scale
// (pressure = dens_fac3 x u), by the phase of the reference wavenumber that
// the parabolic equation factored out, -i exp(i (k_ref r - pi/4)), and by the
// cylindrical spreading 1/sqrt(r).
#include <algorithm>
#include <cmath>
#include <complex>
#include <span>

#include "io/free_format.h"
#include "io/records.h"
#include "output/output.h"

namespace pemarch {

namespace {

constexpr float single_pi = 3.14159274f;

// sin(phi) and cos(phi) for phi = k_ref r - pi/4: the phase factor
// q = -i exp(i phi) = sin(phi) - i cos(phi), held as a complex of the state.
Complex phase_factor(Real k_ref, Real range) {
  const double phi = double(k_ref) * double(range) - 0.25 * double(single_pi);
  return Complex(Real(std::sin(phi)), Real(-std::cos(phi)));
}

// weight x dens_fac3(i) x field(i) in double; a point outside the arrays
// contributes nothing.
std::complex<double> weighted_pressure(double weight, int i, const Operators& ops,
                                       const Field& field) {
  if (i < 1 || i > field.field.extent() || i > ops.dens_fac3.extent()) return {0.0, 0.0};
  const double ws = weight * double(ops.dens_fac3(i));
  return {ws * double(field.field(i).real()), ws * double(field.field(i).imag())};
}

// The pressure-scaled field at the receiver depth, interpolated linearly
// between the grid points at and just below it.
std::complex<double> receiver_field(const Receiver& receiver, const Operators& ops,
                                    const Field& field) {
  const double f = receiver.rcv_frac;
  return weighted_pressure(1.0 - f, receiver.rcv_index, ops, field) +
         weighted_pressure(f, receiver.rcv_index + 1, ops, field);
}

}  // namespace

void write_range_output(Units& units, const Grid& grid, Receiver& receiver, const Operators& ops,
                        const Field& field) {
  const Real r = grid.range_now;
  const Complex q = phase_factor(grid.k_ref, r);
  const std::complex<double> g = receiver_field(receiver, ops, field);

  // Transmission loss 10 log10(r) - 20 log10(|g|), tiny keeping both
  // logarithms finite; the logarithms are taken in single precision.
  const double g_abs = std::sqrt(g.real() * g.real() + g.imag() * g.imag());
  const float range_term = std::log10(float(double(r) + double(grid.tiny)));
  const float field_term = std::log10(float(g_abs + double(grid.tiny)));
  const float tl = float(10.0 * double(range_term) - 20.0 * double(field_term));
  write_record(units.tl_file, TextRecord().real(float(r)).real(tl));

  if (receiver.step_count + 1 != receiver.range_decim) {
    ++receiver.step_count;
    return;
  }
  receiver.step_count = 0;

  // Samples at grid points depth_decim, 2 depth_decim, ... up to n_plot_depth,
  // never beyond the work space or the field.
  Column<std::complex<float>>& samples = receiver.grid_samples;
  int count = 0;
  if (receiver.depth_decim > 0) {
    count = receiver.n_plot_depth / receiver.depth_decim;
    const int max_count =
        std::min(samples.extent(),
                 std::min(field.field.extent(), ops.dens_fac3.extent()) / receiver.depth_decim);
    count = std::min(count, max_count);
  }
  const double sin_phi = q.real();
  const double cos_phi = -double(q.imag());
  const double root_r = std::sqrt(double(r));
  for (int j = 1; j <= count; ++j) {
    const int k = j * receiver.depth_decim;
    const double s = ops.dens_fac3(k);
    const double sf_re = s * double(field.field(k).real());
    const double sf_im = s * double(field.field(k).imag());
    samples(j) = std::complex<float>(float((sin_phi * sf_re + cos_phi * sf_im) / root_r),
                                     float((-cos_phi * sf_re + sin_phi * sf_im) / root_r));
  }

  const int n_out = std::clamp(receiver.n_grid_out, 0, samples.extent());
  write_unformatted(units.field_file,
                    {std::as_bytes(std::span(samples.data(), static_cast<std::size_t>(n_out)))});
}

void receiver_pressure(const Receiver& receiver, Real range, const Operators& ops,
                       const Field& field, Real k_ref, Complex& pressure) {
  const std::complex<double> g_wide = receiver_field(receiver, ops, field);
  const double g_re = Real(g_wide.real());
  const double g_im = Real(g_wide.imag());
  const Complex q = phase_factor(k_ref, range);
  const double sin_phi = q.real();
  const double cos_phi = -double(q.imag());
  const double root_r = std::sqrt(double(range));
  pressure = Complex(Real((g_re * sin_phi + g_im * cos_phi) / root_r),
                     Real((g_im * sin_phi - g_re * cos_phi) / root_r));
}

}  // namespace pemarch
