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
  std::unique_ptr<Units> units;
  std::string path;
  ~Run() {
    if (units) units->close_all();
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
  run.units = std::make_unique<Units>(run_files_in("", named_file(path)));
  setup_model(*run.state, *run.units);
}

// The pressures of every march of the array phase, depth by depth.
using Pressures = std::vector<std::vector<Complex>>;

// One depth alone: the main march and the array phase as the program makes them.
void march_alone(Run& run, Pressures& out) {
  ModelState& s = *run.state;
  Grid& grid = s.grid;
  do {
    range_update(run.units->input, grid, s.track, s.medium, s.pade, s.operators);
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
  reserve_results(1, plan, results);
  BatchWork work;
  reserve_batch_work(grid.n_depth, 1, work);
  for (int b = 0; b < plan.n_batches(); ++b)
    if (!march_batch(*in, plan, b, work, results)) throw std::runtime_error("a batch failed");
  out.push_back(results.pressures);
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
    range_update(run.units->input, grid, s.track, s.medium, s.pade, s.operators);
    march_step_fields(grid.n_depth, grid.np, s.operators, fields);
    grid.range_now = grid.range_now + grid.dr;
  } while (grid.range_max > grid.range_now);
  if (grid.run_mode < 2) {
    out.assign(std::size_t(k), {});
    for (int d = 0; d < k; ++d)
      for (int i = 1; i <= grid.n_depth + 2; ++i) out[d].push_back(depth_point(fields, d, i));
    return;
  }
  auto in = std::make_unique<ArrayInputs>();
  prepare_array_phase(s, *in, &fields);
  const ArrayPlan plan = plan_array_phase(*in, s.array, lane_code(), 1);
  ArrayResults results;
  reserve_results(k, plan, results);
  BatchWork work;
  reserve_batch_work(grid.n_depth, k, work);
  for (int b = 0; b < plan.n_batches(); ++b)
    if (!march_batch(*in, plan, b, work, results)) throw std::runtime_error("a batch failed");
  for (int d = 0; d < k; ++d)
    out.emplace_back(results.pressures.begin() + std::ptrdiff_t(results.at(d, 0)),
                     results.pressures.begin() + std::ptrdiff_t(results.at(d + 1, 0)));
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
