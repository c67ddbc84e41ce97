// Transmission loss and decimated field records at the receiver (run mode 1).
#include <algorithm>
#include <cmath>
#include <complex>
#include <span>

#include "io/free_format.h"
#include "io/records.h"
#include "output/output.h"
#include "output/receiver_field.h"

namespace pemarch {

using receiver::field_at;
using receiver::phase_factor;
using receiver::receiver_field;

// Every call writes a loss record; the decimated samples follow only when the field record is due.
// The loss needs no phase, since the factor q has modulus 1 and drops out of |g|, so q serves the
// field samples alone.
void write_range_output(Units& units, const Grid& grid, Receiver& receiver, const Operators& ops,
                        const Field& field) {
  const Real r = grid.range_now;
  const Complex q = phase_factor(grid.k_ref, r);
  const std::complex<double> g =
      receiver_field(receiver, ops.dens_fac3, field_at(field, receiver.rcv_index),
                     field_at(field, receiver.rcv_index + 1));

  // Transmission loss 10 log10(r) - 20 log10(|g|), tiny keeping both
  // logarithms finite; the logarithms are taken in single precision.
  const double g_abs = std::sqrt(g.real() * g.real() + g.imag() * g.imag());
  const float range_term = std::log10(float(double(r) + double(grid.tiny)));
  const float field_term = std::log10(float(g_abs + double(grid.tiny)));
  // The spreading 1/sqrt(r) enters here as +10 log10(r): r = 1000 and |g| = 0.01 give 30 + 40 = 70
  // dB.
  const float tl = float(10.0 * double(range_term) - 20.0 * double(field_term));
  write_record(units.tl_file, TextRecord().real(float(r)).real(tl));

  // Due is tested by equality, so step_count must stay below range_decim: with range_decim = 3 it
  // runs 1, 2, then the third call writes and resets it.
  if (!field_record_due(receiver)) {
    ++receiver.step_count;
    return;
  }
  receiver.step_count = 0;

  // Samples at grid points depth_decim, 2 depth_decim, ... up to n_plot_depth,
  // never beyond the work space or the field.
  Column<std::complex<float>>& samples = receiver.grid_samples;
  int count = 0;
  // A zero or negative depth_decim would break the divisions below; it leaves count at 0.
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
    // This is q times the scaled field, multiplied out: (sin - i cos)(a + i b) = (a sin + b cos) +
    // i (b sin - a cos).
    samples(j) = std::complex<float>(float((sin_phi * sf_re + cos_phi * sf_im) / root_r),
                                     float((-cos_phi * sf_re + sin_phi * sf_im) / root_r));
  }

  // The record length follows n_grid_out, not count; a negative value gives an empty record.
  const int n_out = std::clamp(receiver.n_grid_out, 0, samples.extent());
  write_unformatted(units.field_file,
                    {std::as_bytes(std::span(samples.data(), static_cast<std::size_t>(n_out)))});
}

}  // namespace pemarch
