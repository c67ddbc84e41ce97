// The field at the receiver depth and the phase of the reference wavenumber,
// shared by the line output (receiver_output.cpp) and the array pressures
// (receiver_pressure.cpp).
//
// The marched field u is turned into pressure by the field scale
// (pressure = dens_fac3 x u), by the phase of the reference wavenumber that
// the parabolic equation factored out, -i exp(i (k_ref r - pi/4)), and by the
// cylindrical spreading 1/sqrt(r).
#pragma once

#include <cmath>
#include <complex>

#include "state/model_state.h"
#include "state/grid_rules.h"

namespace pemarch::receiver {

// sin(phi) and cos(phi) for phi = k_ref r - pi/4: the phase factor
// q = -i exp(i phi) = sin(phi) - i cos(phi), held as a complex of the state.
inline Complex phase_factor(Real k_ref, Real range) {
  const double phi = double(k_ref) * double(range) - 0.25 * double(single_pi);
  return Complex(Real(std::sin(phi)), Real(-std::cos(phi)));
}

// weight x dens_fac3(i) x value in double, value the field at point i; a
// point outside the arrays contributes nothing.
inline std::complex<double> weighted_pressure(double weight, int i, const Column<Real>& dens_fac3,
                                              Complex value) {
  if (i < 1 || i > dens_fac3.extent()) return {0.0, 0.0};
  const double ws = weight * double(dens_fac3(i));
  return {ws * double(value.real()), ws * double(value.imag())};
}

// The field at point i, or zero where i lies outside the field's arrays.
inline Complex field_at(const Field& field, int i) {
  return i >= 1 && i <= field.field.extent() ? field.field(i) : Complex(0, 0);
}

// The pressure-scaled field at the receiver depth, interpolated linearly
// between the grid points at and just below it, from the field's values there.
inline std::complex<double> receiver_field(const Receiver& receiver, const Column<Real>& dens_fac3,
                                           Complex at_receiver, Complex below_receiver) {
  const double f = receiver.rcv_frac;
  return weighted_pressure(1.0 - f, receiver.rcv_index, dens_fac3, at_receiver) +
         weighted_pressure(f, receiver.rcv_index + 1, dens_fac3, below_receiver);
}

}  // namespace pemarch::receiver
