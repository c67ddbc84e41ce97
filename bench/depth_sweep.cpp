// A sweep over source depth in one process, against one run per depth: the
// start, the main march and the array phase of a deck for each of several
// source depths, marched one depth at a time (as separate runs march them)
// and all together (one operator build per step for every depth: the
// self-starter and the main march with the depths in lanes, the array
// phase with the depths of every heading sharing its rebuilds).  Prints the
// processor seconds of both and checks that every depth's results are the
// same bits both ways.  Nothing is written but the report; the output of
// run mode 1 is not timed.
//
// Usage: pemarch_depth_sweep DECK Z1,Z2,...  (from a scratch directory: a
// run-mode-1 deck's setup writes its first output there)
#include <fenv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "env/environment.h"
#include "io/run_end.h"
#include "io/units.h"
#include "march/march.h"
#include "output/output.h"
#include "rational/rational.h"
#include "run/array_phase.h"
#include "run/run.h"

namespace pemarch::bench {
namespace {

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The deck with the source depth of record 2 (its second value) replaced.
std::string with_source_depth(const std::string& deck, Real depth) {
  std::istringstream in(deck);
  std::string out, line;
  for (int record = 1; std::getline(in, line); ++record) {
    if (record == 2) {
      std::istringstream values(line);
      std::string freq, old, rest;
      values >> freq >> old;
      std::getline(values, rest);
      char text[64];
      std::snprintf(text, sizeof text, "%.9g", double(depth));
      line = freq + " " + text + rest;
    }
    out += line + "\n";
  }
  return out;
}

// The state after setup of `deck` (units kept open: the main march reads
// the later environment blocks from unit 1).
struct Run {
  std::unique_ptr<ModelState> state = std::make_unique<ModelState>();
  Units units;
  std::string path;
  ~Run() {
    units.close_all();
    unlink(path.c_str());
  }
};
void set_up(const std::string& deck, Run& run) {
  char path[] = "/tmp/pemarch-sweep-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, deck.data(), deck.size()) != ssize_t(deck.size()))
    throw std::runtime_error("cannot write a scratch deck");
  close(fd);
  run.path = path;
  setenv("FORT1", path, 1);
  setup_model(*run.state, run.units);
}

// The pressures of every march of the array phase, depth by depth.
using Pressures = std::vector<std::vector<Complex>>;

// One depth alone: the main march and the array phase as the program makes them.
void march_alone(Run& run, Pressures& out) {
  ModelState& s = *run.state;
  Grid& grid = s.grid;
  do {
    range_update(run.units.input, grid, s.track, s.medium, s.pade, s.operators);
    march_step(grid.n_depth, grid.np, s.operators, s.field);
    grid.range_now = grid.range_now + grid.dr;
  } while (grid.range_max > grid.range_now);
  if (grid.run_mode < 2) {
    out.push_back({s.field.field.data(), s.field.field.data() + grid.n_depth + 2});
    return;
  }
  auto in = std::make_unique<ArrayInputs>();
  prepare_array_phase(s, *in);
  const ArrayPlan plan = plan_array_phase(*in, s.array, lane_code(), 1);
  ArrayResults results;
  results.pressures.resize(std::size_t(plan.n_marches()) * std::size_t(plan.n_ranges));
  BatchWork work;
  reserve_batch_work(grid.n_depth, work);
  for (int b = 0; b < plan.n_batches(); ++b)
    if (!march_batch(*in, plan, b, work, results)) throw std::runtime_error("a batch failed");
  out.push_back(results.pressures);
}

// Batch b of the plan with `depths` fields per lane, one per saved field.
void march_batch_depths(const ArrayInputs& in, const std::vector<std::vector<Complex>>& saved,
                        const ArrayPlan& plan, int b, BatchWork& work, LaneFields& fields,
                        Pressures& out) {
  const int depths = int(saved.size());
  const int first = plan.batch_start[std::size_t(b)];
  const int count = plan.batch_start[std::size_t(b) + 1] - first;
  fields.lanes = plan.batch_lanes[std::size_t(b)];
  const int lanes = fields.lanes, n_ranges = plan.n_ranges;
  const Real* ranges[max_lanes];
  int march[max_lanes];
  for (int j = 0; j < lanes; ++j) {
    march[j] = first + (j < count ? j : 0);
    ranges[j] = plan.ranges.data() +
                std::size_t(plan.first_of[std::size_t(march[j])] - 1) * std::size_t(n_ranges);
    work.pade_dr[std::size_t(j)] = 0;
  }
  for (int d = 0; d < depths; ++d)
    for (int i = 1; i <= in.n_depth + 2; ++i)
      for (int j = 0; j < lanes; ++j) set_lane_point(fields, j, i, saved[d][std::size_t(i - 1)], d);
  const Receiver& receiver = *in.receiver;
  auto pressure = [&](int j, int d, int l) {
    const int i = receiver.rcv_index;
    receiver_pressure(receiver, ranges[j][l - 1], in.dens_fac3, lane_point(fields, j, i, d),
                      lane_point(fields, j, i + 1, d), in.k_ref,
                      out[std::size_t(d)][std::size_t(march[j]) * std::size_t(n_ranges) +
                                          std::size_t(l - 1)]);
  };
  for (int d = 0; d < depths; ++d)
    for (int j = 0; j < count; ++j) pressure(j, d, 1);
  for (int l = 2; l <= in.n_elem; ++l) {
    LaneMask moves{};
    int mover = -1;
    for (int j = 0; j < lanes; ++j) {
      const Real dr = ranges[j][l - 1] - ranges[j][l - 2];
      moves[std::size_t(j)] = dr != 0;
      if (dr == 0 || j >= count) continue;
      if (mover < 0) mover = j;
      if (dr != work.pade_dr[std::size_t(j)]) {
        pade_coefficients(in.np, in.n_stab, 1, in.k_ref, dr, work.pade[std::size_t(j)]);
        work.pade_dr[std::size_t(j)] = dr;
      }
    }
    if (mover >= 0) {
      for (int j = 0; j < lanes; ++j) {
        const int source = j >= count ? 0 : moves[std::size_t(j)] ? j : mover;
        set_lane_coefficients(j, in.np, work.pade[std::size_t(source)], work.coefficients);
      }
      march_lanes(in.frozen, in.np, work.coefficients, moves, fields);
    }
    for (int d = 0; d < depths; ++d)
      for (int j = 0; j < count; ++j) pressure(j, d, l);
  }
}

// All depths together.
void march_together(Run& run, const std::vector<Real>& depths, Pressures& out) {
  ModelState& s = *run.state;
  Grid& grid = s.grid;
  const int k = int(depths.size());
  DepthFields fields;
  reserve_depth_fields(grid.n_depth, k, fields);
  self_starter_fields(grid, s.track.bottom_index, s.medium, s.operators, s.pade, depths.data(),
                      fields);
  pade_coefficients(grid.np, grid.n_stab, 1, grid.k_ref, grid.dr, s.pade);
  build_operators(grid, grid.np, s.track.bottom_index, s.medium, s.pade, s.operators);
  do {
    range_update(run.units.input, grid, s.track, s.medium, s.pade, s.operators);
    march_step_fields(grid.n_depth, grid.np, s.operators, fields);
    grid.range_now = grid.range_now + grid.dr;
  } while (grid.range_max > grid.range_now);
  std::vector<std::vector<Complex>> saved(static_cast<std::size_t>(k));
  for (int d = 0; d < k; ++d)
    for (int i = 1; i <= grid.n_depth + 2; ++i) saved[d].push_back(depth_point(fields, d, i));
  if (grid.run_mode < 2) {
    out = saved;
    return;
  }
  auto in = std::make_unique<ArrayInputs>();
  prepare_array_phase(s, *in);
  const ArrayPlan plan = plan_array_phase(*in, s.array, lane_code(), 1);
  out.assign(std::size_t(k),
             std::vector<Complex>(std::size_t(plan.n_marches()) * std::size_t(plan.n_ranges)));
  BatchWork work;
  reserve_batch_work(grid.n_depth, work);
  LaneFields lanes;
  reserve_lane_fields(grid.n_depth, lanes, k);
  HeldTraps held;
  for (int b = 0; b < plan.n_batches(); ++b)
    march_batch_depths(*in, saved, plan, b, work, lanes, out);
  if (fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0)
    throw std::runtime_error("a fault flag rose");
}

}  // namespace
}  // namespace pemarch::bench

int main(int argc, char** argv) {
  using namespace pemarch;
  using namespace pemarch::bench;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DECK Z1,Z2,...\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1]);
  std::stringstream text;
  text << file.rdbuf();
  const std::string deck = text.str();
  std::vector<Real> depths;
  for (const char* p = argv[2]; *p;) {
    char* end = nullptr;
    depths.push_back(Real(std::strtod(p, &end)));
    p = *end == ',' ? end + 1 : end;
  }
  enable_floating_point_traps();

  Pressures apart;
  const double t0 = thread_seconds();
  for (Real z : depths) {
    Run run;
    set_up(with_source_depth(deck, z), run);
    march_alone(run, apart);
  }
  const double t1 = thread_seconds();
  Pressures together;
  {
    Run run;
    set_up(with_source_depth(deck, depths[0]), run);
    march_together(run, depths, together);
  }
  const double t2 = thread_seconds();

  bool same = apart.size() == together.size();
  for (std::size_t d = 0; same && d < apart.size(); ++d)
    same = apart[d].size() == together[d].size() &&
           std::memcmp(apart[d].data(), together[d].data(), sizeof(Complex) * apart[d].size()) == 0;
  std::printf("%zu depths, lanes %s: one at a time %.3f s, together %.3f s, ratio %.2f; %s\n",
              depths.size(), lane_code_name(lane_code()), t1 - t0, t2 - t1, (t1 - t0) / (t2 - t1),
              same ? "every depth's results the same bits" : "RESULTS DIFFER");
  return same ? 0 : 1;
}
