// Receiver output: the transmission-loss line of every output range, the
// decimated field records (which calls write them, their bytes, the empty
// record), and the receiver pressure with its interpolation and phase factor.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "output/output.h"
#include "support/program.h"

namespace pemarch {
namespace {

// k_ref x r = pi/4 exactly at r = 4 m: the phase factor is -i.
constexpr float k_ref_quarter = 3.14159274f / 16;

std::string record_bytes(const std::vector<float>& values) {
  const std::int32_t length = std::int32_t(values.size() * sizeof(float));
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
  bytes.append(bytes.data(), sizeof length);
  return bytes;
}

// Units 2 and 3 connected to files of a scratch directory; a state with the
// field scale 1 on every point and a zero field.
class ReceiverOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FORT2", (dir / "fort.2").c_str(), 1);
    setenv("FORT3", (dir / "fort.3").c_str(), 1);
    units = std::make_unique<Units>();
    for (int i = 1; i <= mz; ++i) ops->dens_fac3(i) = 1;
    grid.k_ref = 0.42f;
    grid.tiny = 1e-20f;
    receiver.rcv_index = 5;
    receiver.range_decim = 0;
    receiver.depth_decim = 1;
  }
  void TearDown() override {
    units.reset();
    unsetenv("FORT2");
    unsetenv("FORT3");
  }

  void output() { write_range_output(*units, grid, receiver, *ops, *field); }
  std::string file(const char* name) { return dir.exists(name) ? dir.read(name) : "(none)"; }
  std::size_t size(const char* name) { return dir.exists(name) ? dir.read(name).size() : 0; }

  testing::ScratchDir dir;
  std::unique_ptr<Units> units;
  Grid grid;
  Receiver receiver;
  std::unique_ptr<Operators> ops = std::make_unique<Operators>();
  std::unique_ptr<Field> field = std::make_unique<Field>();
};

TEST_F(ReceiverOutput, TransmissionLossLine) {
  // A zero field gives 10 log10(r) + 400 dB.
  grid.range_now = 1000;
  output();
  EXPECT_EQ(file("fort.2"), testing::crlf_lines({"   1000.000       430.0000    "}));
  EXPECT_EQ(file("fort.3"), "(none)");  // no field record, unit 3 never connected

  // With rcv_frac = 0 the point below the receiver contributes nothing:
  // |g| = 2 x 0.5 and tl = 10 log10(r) = 30 dB.
  ops->dens_fac3(5) = 2;
  field->field(5) = Complex(0.3f, -0.4f);
  field->field(6) = Complex(1e6f, 1e6f);
  output();
  std::string second = file("fort.2").substr(32);
  EXPECT_NEAR(std::stod(second.substr(15)), 30.0, 1e-4) << second;

  // Half-way, g = 0.5 x 2 x (0.3, -0.4) + 0.5 x (0.6, -0.8) = (0.6, -0.8), |g| = 1.
  receiver.rcv_frac = 0.5f;
  field->field(6) = Complex(0.6f, -0.8f);
  output();
  std::string third = file("fort.2").substr(64);
  EXPECT_NEAR(std::stod(third.substr(15)), 30.0, 1e-4) << third;
  EXPECT_EQ(receiver.step_count, 3);
}

TEST_F(ReceiverOutput, FieldRecordsOnEveryRangeDecimThCall) {
  struct Case {
    int range_decim;
    std::vector<int> steps;  // step_count after calls 1..7
    int records;
  };
  const Case cases[] = {
      {3, {1, 2, 0, 1, 2, 0, 1}, 2},
      {1, {0, 0, 0, 0, 0, 0, 0}, 7},
      {0, {1, 2, 3, 4, 5, 6, 7}, 0},
      {-2, {1, 2, 3, 4, 5, 6, 7}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range_decim " << c.range_decim);
    units = std::make_unique<Units>();
    std::filesystem::remove(dir / "fort.2");
    std::filesystem::remove(dir / "fort.3");
    receiver.range_decim = c.range_decim;
    receiver.step_count = 0;
    receiver.n_plot_depth = 4;
    receiver.depth_decim = 2;
    receiver.n_grid_out = 2;
    const std::size_t record = 8 + 2 * 8;
    std::size_t written = 0;
    for (int call = 1; call <= 7; ++call) {
      grid.range_now = 100.0f * call;
      output();
      EXPECT_EQ(receiver.step_count, c.steps[call - 1]) << "call " << call;
      if (c.steps[call - 1] == 0) ++written;
      EXPECT_EQ(size("fort.3"), written * record) << "call " << call;
    }
    EXPECT_EQ(int(written), c.records);
    EXPECT_EQ(size("fort.2"), 7u * 32u);
  }
}

TEST_F(ReceiverOutput, FieldRecordHoldsTheDecimatedPressures) {
  // Samples at points 3, 6 and 9 below n_plot_depth = 10; with scale 2,
  // q = -i and sqrt(r) = 2 the sample of F(k) = (k, -k) is (-k, -k).
  receiver.range_decim = 1;
  receiver.n_plot_depth = 10;
  receiver.depth_decim = 3;
  receiver.n_grid_out = 3;
  grid.k_ref = k_ref_quarter;
  grid.range_now = 4;
  for (int k = 1; k <= 12; ++k) {
    ops->dens_fac3(k) = 2;
    field->field(k) = Complex(Real(k), Real(-k));
  }
  output();
  EXPECT_EQ(file("fort.3"), record_bytes({-3, -3, -6, -6, -9, -9}));
}

TEST_F(ReceiverOutput, NoSamplesGiveEmptyRecords) {
  struct Case {
    int n_plot_depth, depth_decim;
  };
  // Fewer points than the spacing, and spacings that sample nothing.
  const Case cases[] = {{2, 3}, {10, 0}, {10, -3}, {-10, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n_plot_depth << " / " << c.depth_decim);
    units = std::make_unique<Units>();  // truncates the file on its first write
    receiver.range_decim = 1;
    receiver.n_plot_depth = c.n_plot_depth;
    receiver.depth_decim = c.depth_decim;
    receiver.n_grid_out = 0;
    grid.range_now = 50;
    output();
    output();
    EXPECT_EQ(file("fort.3"), std::string(16, '\0'));
  }
}

TEST_F(ReceiverOutput, PressureAtTheReceiver) {
  struct Case {
    int rcv_index;
    float rcv_frac;
    float expected_g;  // real
  };
  // Field 1 with scale 2 at the receiver point, 5 with scale 3 below it.
  const Case cases[] = {
      {5, 0.0f, 2.0f},  // the point below counts for nothing
      {5, 0.25f, 0.75f * 2 + 0.25f * 15},
      {mz, 0.5f, 0.5f * 2},  // the last point: nothing below it is read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rcv_index " << c.rcv_index << ", frac " << c.rcv_frac);
    field->field.fill(Complex(0, 0));
    receiver.rcv_index = c.rcv_index;
    receiver.rcv_frac = c.rcv_frac;
    ops->dens_fac3(c.rcv_index) = 2;
    field->field(c.rcv_index) = Complex(1, 0);
    if (c.rcv_index < mz) {
      ops->dens_fac3(c.rcv_index + 1) = 3;
      field->field(c.rcv_index + 1) = Complex(5, 0);
    }
    // phi = 0: q = -i turns a real g into a negative imaginary pressure, over sqrt(4).
    Complex p;
    receiver_pressure(receiver, 4, *ops, *field, k_ref_quarter, p);
    EXPECT_EQ(p.real(), 0);
    EXPECT_FLOAT_EQ(p.imag(), -c.expected_g / 2);
  }
}

TEST_F(ReceiverOutput, FieldSampleAndPressureAgreeInPhase) {
  // The receiver on grid point 6, which is also sample 2 of a field record.
  receiver.rcv_index = 6;
  receiver.rcv_frac = 0;
  receiver.range_decim = 1;
  receiver.n_plot_depth = 9;
  receiver.depth_decim = 3;
  receiver.n_grid_out = 3;
  grid.range_now = 1234.5f;
  ops->dens_fac3(6) = 1.25f;
  field->field(6) = Complex(0.7f, -0.2f);
  output();
  Complex p;
  receiver_pressure(receiver, grid.range_now, *ops, *field, grid.k_ref, p);

  const std::complex<float> sample = receiver.grid_samples(2);
  EXPECT_NEAR(sample.real(), p.real(), 1e-6 * std::abs(p));
  EXPECT_NEAR(sample.imag(), p.imag(), 1e-6 * std::abs(p));
  // And both are q x g / sqrt(r) with q = sin(phi) - i cos(phi).
  const double phi = double(grid.k_ref) * 1234.5 - 0.25 * double(3.14159274f);
  const std::complex<double> expected = std::complex<double>(std::sin(phi), -std::cos(phi)) *
                                        std::complex<double>(0.875, -0.25) / std::sqrt(1234.5);
  EXPECT_NEAR(std::abs(std::complex<double>(p) - expected), 0.0, 1e-6 * std::abs(expected));
}

}  // namespace
}  // namespace pemarch
