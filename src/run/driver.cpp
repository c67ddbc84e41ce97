// The driver: setup, the main march from dr to range_max, and the array
// phase, in which every heading restarts from the field at the end of the
// march and steps from element to element of a straight line array.
//
// The headings of the array phase are independent, so they may be computed
// on a pool of threads (PEMARCH_THREADS, default the hardware threads).  The
// main thread alone writes, strictly in heading order, so the files are those
// of the sequential loop byte for byte.  Workers run with the floating-point
// traps masked; a heading that raised a fault flag, or whose coefficients
// stopped the run, is computed again on the main thread, in its turn and with
// the traps on, so that it fails exactly as it would in the sequential loop.
#include <fenv.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "env/environment.h"
#include "io/free_format.h"
#include "io/run_end.h"
#include "march/march.h"
#include "output/output.h"
#include "rational/rational.h"
#include "run/run.h"

namespace pemarch {

namespace {

// The main march, tested after the step: at least one step is always made,
// and the last output stands at the first range that reaches range_max.
void march_to_range_max(ModelState& state, Units& units, Progress& progress) {
  Grid& grid = state.grid;
  do {
    stop_if_signalled_at_range(grid.range_now);
    range_update(units.input, grid, state.track, state.medium, state.pade, state.operators);
    march_step(grid.n_depth, grid.np, state.operators, state.field);
    grid.range_now = grid.range_now + grid.dr;
    if (grid.run_mode == 1)
      write_range_output(units, grid, state.receiver, state.operators, state.field);
    progress_step(progress, grid);
  } while (grid.range_max > grid.range_now);
}

void save_march_end(const Field& field, const Operators& ops, ArrayPhase& array) {
  array.saved.field.copy_from(field.field);
  array.saved.field_work.copy_from(field.field_work);
  array.saved_lhs_lower.copy_from(ops.lhs_lower);
  array.saved_lhs_diag.copy_from(ops.lhs_diag);
  array.saved_lhs_upper.copy_from(ops.lhs_upper);
  array.saved_rhs_lower.copy_from(ops.rhs_lower);
  array.saved_rhs_diag.copy_from(ops.rhs_diag);
  array.saved_rhs_upper.copy_from(ops.rhs_upper);
}

void restore_march_end(const ArrayPhase& array, Field& field, Operators& ops) {
  field.field.copy_from(array.saved.field);
  field.field_work.copy_from(array.saved.field_work);
  ops.lhs_lower.copy_from(array.saved_lhs_lower);
  ops.lhs_diag.copy_from(array.saved_lhs_diag);
  ops.lhs_upper.copy_from(array.saved_lhs_upper);
  ops.rhs_lower.copy_from(array.saved_rhs_lower);
  ops.rhs_diag.copy_from(array.saved_rhs_diag);
  ops.rhs_upper.copy_from(array.saved_rhs_upper);
}

void write_heading_record(Units& units, const Grid& grid, Real heading_now, Real range_end,
                          int n_elem) {
  write_record(units.field_file, TextRecord()
                                     .real(static_cast<float>(heading_now))
                                     .real(static_cast<float>(range_end))
                                     .real(static_cast<float>(grid.src_depth))
                                     .integer(n_elem));
}

void write_element_record(Units& units, Real range, Complex pressure) {
  write_record(units.field_file,
               TextRecord().real(static_cast<float>(range)).complex(std::complex<float>(pressure)));
}

// What one heading reads: the saved state and the array, the receiver, the
// medium and the seafloor, all left as the main march ended.
struct HeadingInputs {
  const ArrayPhase& array;
  const Receiver& receiver;
  const Medium& medium;
  int bottom_index;
  Real range_end;
};

// What one heading writes: its own grid scalars (dr, range_now), field,
// operators, coefficients, element ranges and pressures.
struct HeadingWork {
  Grid& grid;
  Field& field;
  Operators& ops;
  PadeTerms& pade;
  Column<Real>& elem_range;
  Column<Complex>& elem_pressure;
};

// One heading: the pressures at every element, marching from the saved state
// at range_end from element to element.  With `units`, the run-mode-2 records
// are written as they are computed, which is the sequential loop's order of
// output also when a step stops the run.
void march_heading(const HeadingInputs& in, int f, HeadingWork& work, Units* units) {
  Grid& grid = work.grid;
  const bool text_out = units != nullptr && grid.run_mode == 2;
  const ArrayPhase& array = in.array;
  const Real heading_now = array.heading_deg(f);
  if (text_out) write_heading_record(*units, grid, heading_now, in.range_end, array.n_elem);
  grid.range_now = in.range_end;
  restore_march_end(array, work.field, work.ops);
  receiver_pressure(in.receiver, in.range_end, work.ops, work.field, grid.k_ref,
                    work.elem_pressure(1));
  if (text_out) write_element_record(*units, grid.range_now, work.elem_pressure(1));

  element_ranges(work.elem_range, in.range_end, array.elem_offset, array.n_elem, heading_now);
  for (int l = 2; l <= array.n_elem; ++l) {
    grid.dr = work.elem_range(l) - work.elem_range(l - 1);
    grid.range_now = work.elem_range(l);
    // Two elements at the same range: the exact propagator of a zero step is
    // the identity, so the field stays as it stands.
    if (grid.dr != 0) {
      pade_coefficients(grid.np, grid.n_stab, 1, grid.k_ref, grid.dr, work.pade);
      build_operators(grid, grid.np, in.bottom_index, in.medium, work.pade, work.ops);
      march_step(grid.n_depth, grid.np, work.ops, work.field);
    }
    receiver_pressure(in.receiver, grid.range_now, work.ops, work.field, grid.k_ref,
                      work.elem_pressure(l));
    if (text_out) write_element_record(*units, grid.range_now, work.elem_pressure(l));
  }
}

// The records of a heading computed elsewhere, as march_heading writes them.
void write_heading_results(Units& units, const Grid& grid, const HeadingInputs& in, int f,
                           const Column<Real>& elem_range, const Column<Complex>& elem_pressure) {
  const int n_elem = in.array.n_elem;
  write_heading_record(units, grid, in.array.heading_deg(f), in.range_end, n_elem);
  write_element_record(units, in.range_end, elem_pressure(1));
  for (int l = 2; l <= n_elem; ++l) write_element_record(units, elem_range(l), elem_pressure(l));
}

// The end of one heading on the main thread: run mode 3 archives its pressures.
void finish_heading(Units& units, ModelState& state, const HeadingInputs& in, int f,
                    const Column<Complex>& elem_pressure, Progress& progress) {
  const Grid& grid = state.grid;
  if (grid.run_mode == 3) {
    outhlad(units, state.array.archive_header, grid.ang_freq, in.array.heading_deg(f), in.range_end,
            grid.src_depth, in.array.n_elem, elem_pressure);
  }
  progress_heading(progress, f);
  stop_if_signalled_after_heading(in.array.heading_deg(f));
}

// The plain loop: every heading in order on the main thread, with its records.
void run_headings_in_order(ModelState& state, Units& units, const HeadingInputs& in,
                           Progress& progress) {
  ArrayPhase& array = state.array;
  HeadingWork work{state.grid, state.field,      state.operators,
                   state.pade, array.elem_range, array.elem_pressure};
  for (int f = 1; f <= array.n_heading; ++f) {
    march_heading(in, f, work, &units);
    finish_heading(units, state, in, f, array.elem_pressure, progress);
  }
}

// A worker's own copy of everything a heading writes, allocated once.
struct WorkerState {
  Grid grid;
  Field field;
  Operators ops;
  PadeTerms pade;
};

// The results of one heading computed by a worker.
struct HeadingResult {
  Column<Real> elem_range{max_elem};
  Column<Complex> elem_pressure{max_elem};
};

enum class HeadingStatus { pending, done, failed };

// The pool of the parallel array phase.  Workers take headings in increasing
// order and leave each one's pressures in its result slot; the main thread
// waits for the headings one by one, in order.  stop(), and the destructor,
// let the workers end after their current heading and join them, also when
// the main thread leaves by an exception (a stop, an I/O failure).
class HeadingPool {
 public:
  HeadingPool(const ModelState& state, const HeadingInputs& in, int n_threads)
      : in_(in),
        results_(static_cast<std::size_t>(in.array.n_heading)),
        status_(static_cast<std::size_t>(in.array.n_heading) + 1, HeadingStatus::pending) {
    workers_.reserve(static_cast<std::size_t>(n_threads));
    threads_.reserve(static_cast<std::size_t>(n_threads));
    for (int t = 0; t < n_threads; ++t) {
      std::unique_ptr<WorkerState> worker;
      try {
        worker = std::make_unique<WorkerState>();
      } catch (const std::bad_alloc&) {
        break;  // fewer workers; the main thread computes whatever is left
      }
      worker->grid = state.grid;
      // The point coefficients are those every rebuild of the array phase
      // makes (same medium, same seafloor), and element 1 reads them unbuilt.
      worker->ops.wavenum_sq.copy_from(state.operators.wavenum_sq);
      worker->ops.dens_fac1.copy_from(state.operators.dens_fac1);
      worker->ops.dens_fac2.copy_from(state.operators.dens_fac2);
      worker->ops.dens_fac3.copy_from(state.operators.dens_fac3);
      workers_.push_back(std::move(worker));
    }
    for (auto& worker : workers_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++live_;
      }
      try {
        threads_.emplace_back([this, w = worker.get()] { work(*w); });
      } catch (...) {
        // Fewer threads; the main thread computes whatever is left.
        std::lock_guard<std::mutex> lock(mutex_);
        --live_;
        break;
      }
    }
  }

  ~HeadingPool() { stop(); }

  // Lets the workers finish their current heading and joins them; the
  // headings they completed keep their results.
  void stop() {
    cancel_.store(true);
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  HeadingPool(const HeadingPool&) = delete;
  HeadingPool& operator=(const HeadingPool&) = delete;

  // Waits for heading f; true when a worker computed it without a fault,
  // false when the main thread must compute it (a fault, a stop, or no
  // worker left to do it).
  bool wait_for(int f) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return status_[f] != HeadingStatus::pending || live_ == 0; });
    return status_[f] == HeadingStatus::done;
  }

  const HeadingResult& result(int f) const { return results_[static_cast<std::size_t>(f - 1)]; }

 private:
  // A worker's loop.  Nothing leaves it by an exception: a heading that
  // throws is marked failed, and the main thread computes it in turn.
  void work(WorkerState& worker) noexcept {
    // Faults raise flags instead of signals on this thread; denormals flushed
    // as on the main thread, so the arithmetic is the same.
    fenv_t environment;
    feholdexcept(&environment);
    flush_denormals();
    for (;;) {
      if (cancel_.load()) break;
      const int f = next_.fetch_add(1);
      if (f > in_.array.n_heading) break;
      HeadingResult& result = results_[static_cast<std::size_t>(f - 1)];
      HeadingWork heading{worker.grid, worker.field,      worker.ops,
                          worker.pade, result.elem_range, result.elem_pressure};
      bool ok = false;
      feclearexcept(FE_ALL_EXCEPT);
      try {
        march_heading(in_, f, heading, nullptr);
        ok = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) == 0;
      } catch (...) {
        ok = false;  // a stop of the run: the main thread meets it in turn
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        status_[f] = ok ? HeadingStatus::done : HeadingStatus::failed;
      }
      ready_.notify_all();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --live_;
    }
    ready_.notify_all();
  }

  const HeadingInputs& in_;
  std::vector<HeadingResult> results_;
  std::vector<HeadingStatus> status_;  // entry f for heading f; entry 0 unused
  std::vector<std::unique_ptr<WorkerState>> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::atomic<int> next_{1};
  std::atomic<bool> cancel_{false};
  int live_ = 0;
};

// The parallel loop: workers compute, the main thread writes in heading order
// and computes itself, with the usual traps and after stopping the workers,
// every heading a worker could not.
void run_headings_in_parallel(ModelState& state, Units& units, const HeadingInputs& in,
                              int n_threads, Progress& progress) {
  ArrayPhase& array = state.array;
  HeadingWork own{state.grid, state.field,      state.operators,
                  state.pade, array.elem_range, array.elem_pressure};
  HeadingPool pool(state, in, n_threads);
  for (int f = 1; f <= array.n_heading; ++f) {
    if (pool.wait_for(f)) {
      const HeadingResult& result = pool.result(f);
      if (state.grid.run_mode == 2)
        write_heading_results(units, state.grid, in, f, result.elem_range, result.elem_pressure);
      finish_heading(units, state, in, f, result.elem_pressure, progress);
    } else {
      // From here on the main thread works alone: the heading may end the
      // run (a fault, a stop), and every later heading that no worker has
      // finished is computed here in turn.
      pool.stop();
      march_heading(in, f, own, &units);
      finish_heading(units, state, in, f, array.elem_pressure, progress);
    }
  }
}

// The array phase: the pressures of every heading at the array elements.
void run_array_phase(ModelState& state, Units& units, int n_threads, Progress& progress) {
  const Real range_end = state.grid.range_now;
  save_march_end(state.field, state.operators, state.array);
  const HeadingInputs in{state.array, state.receiver, state.medium, state.track.bottom_index,
                         range_end};
  if (n_threads > state.array.n_heading) n_threads = state.array.n_heading;
  if (n_threads <= 1) {
    run_headings_in_order(state, units, in, progress);
  } else {
    run_headings_in_parallel(state, units, in, n_threads, progress);
  }
}

}  // namespace

int array_phase_threads() {
  const char* value = std::getenv("PEMARCH_THREADS");
  if (value == nullptr || *value == '\0') {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(hardware > INT_MAX ? INT_MAX : hardware);
  }
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || n < 1 || n > INT_MAX) {
    const std::string shown = std::string(value).substr(0, 40);
    stop_run({std::string(
        TextRecord()
            .text("   PEMARCH_THREADS must be a whole number of at least 1, found '" + shown + "'")
            .str())});
  }
  return static_cast<int>(n);
}

void element_ranges(Column<Real>& elem_range, Real range_end, const Column<Real>& elem_offset,
                    int n_elem, Real heading_now) {
  constexpr double single_pi = 3.14159274f;
  elem_range(1) = range_end;
  if (n_elem < 2) return;
  // The angle between the array line and the direction back to the source.
  const float a = static_cast<float>(single_pi - heading_now * single_pi / 180);
  const float c = std::cos(a);
  const double r = range_end;
  for (int l = 2; l <= n_elem; ++l) {
    const double d = (static_cast<double>(elem_offset(l)) - elem_offset(1)) * 1000;
    // Law of cosines; the sum is a square (r - d)^2 or more, so a negative
    // value can only be rounding and means zero.
    const double square = r * r + d * (d - 2 * r * c);
    elem_range(l) = static_cast<Real>(std::sqrt(square > 0 ? square : 0.0));
  }
}

void run_model(ModelState& state, Units& units, Progress& progress) {
  setup_model(state, units);
  // Checked before the march, so that a refused value costs no time and
  // leaves no file (run modes 2 and 3 write only in the array phase).
  const int n_threads = state.grid.run_mode >= 2 ? array_phase_threads() : 1;
  progress_run_begins(progress, state, units, n_threads);
  march_to_range_max(state, units, progress);
  if (state.grid.run_mode >= 2) run_array_phase(state, units, n_threads, progress);
}

}  // namespace pemarch
