// Model states for the benchmarks: an input deck written to a scratch file and
// read by setup, so that the operators and the field are the program's own.
#include "bench_cases.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "io/run_end.h"
#include "io/units.h"
#include "run/run.h"

namespace pemarch::bench {

std::unique_ptr<ModelState> flat_case(int n_depth, int np) {
  const double depth_step = 0.25;
  // n_depth = trunc(depth / step - 0.5): a depth of n_depth + 1 steps.
  const double depth_max = (n_depth + 1) * depth_step;
  char deck[1024];
  std::snprintf(deck, sizeof deck,
                "benchmark case\n"
                "100.0 20.0 30.0 2\n"
                "5000.0 5.0 1\n"
                "%.2f %.2f 10 100.0\n"
                "1500.0 %d 1 100.0\n"
                "0 0 1\n"
                "0 0 0\n"
                "0 100\n-1 0\n"
                "0 1500\n-1 0\n0 1700\n-1 0\n0 1.5\n-1 0\n0 0.5\n-1 0\n",
                depth_max, depth_step, np);

  char path[] = "/tmp/pemarch-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("cannot create a scratch input file");
  const std::string text = deck;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("cannot write the scratch input file");
  close(fd);

  auto state = std::make_unique<ModelState>();
  setenv("FORT1", path, 1);
  {
    Units units;
    setup_model(*state, units);
    units.close_all();
  }
  unsetenv("FORT1");
  unlink(path);
  if (state->grid.n_depth != n_depth) throw std::runtime_error("unexpected grid size");
  return state;
}

}  // namespace pemarch::bench
