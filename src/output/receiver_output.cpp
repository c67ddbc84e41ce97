// Placeholder: replaced by the receiver output.
#include "output/output.h"

namespace pemarch {

void write_range_output(Units& units, const Grid& grid, Receiver& receiver, const Operators& ops,
                        const Field& field) {
  (void)units, (void)grid, (void)receiver, (void)ops, (void)field;
}

void receiver_pressure(const Receiver& receiver, Real range, const Operators& ops,
                       const Field& field, Real k_ref, Complex& pressure) {
  (void)receiver, (void)range, (void)ops, (void)field, (void)k_ref;
  pressure = Complex(0, 0);
}

}  // namespace pemarch
