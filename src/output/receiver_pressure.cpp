// The complex pressure at the receiver depth, for the array phase: from a
// field, or from the field's values at the receiver's two grid points (a lane
// of a batch).
#include <cmath>
#include <complex>

#include "output/output.h"
#include "output/receiver_field.h"

namespace pemarch {

void receiver_pressure(const Receiver& receiver, Real range, const Operators& ops,
                       const Field& field, Real k_ref, Complex& pressure) {
  receiver_pressure(receiver, range, ops.dens_fac3, receiver::field_at(field, receiver.rcv_index),
                    receiver::field_at(field, receiver.rcv_index + 1), k_ref, pressure);
}

void receiver_pressure(const Receiver& receiver, Real range, const Column<Real>& dens_fac3,
                       Complex at_receiver, Complex below_receiver, Real k_ref, Complex& pressure) {
  // g in double, rounded to the state's precision.
  const std::complex<double> g_wide =
      receiver::receiver_field(receiver, dens_fac3, at_receiver, below_receiver);
  const double g_re = Real(g_wide.real());
  const double g_im = Real(g_wide.imag());
  const Complex q = receiver::phase_factor(k_ref, range);
  const double sin_phi = q.real();
  const double cos_phi = -double(q.imag());
  const double root_r = std::sqrt(double(range));
  pressure = Complex(Real((g_re * sin_phi + g_im * cos_phi) / root_r),
                     Real((g_im * sin_phi - g_re * cos_phi) / root_r));
}

}  // namespace pemarch
