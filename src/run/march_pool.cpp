// The thread pool of the array phase and the source of the marches that the
// main thread writes in heading order.
//
// Workers take the batches in increasing order and leave each one's
// pressures in the shared results; the main thread waits for the batch of
// the march it is to write next.  Workers run with the floating-point traps
// masked, so a fault only marks its batch failed; the main thread then
// computes the batch's headings on the one-heading path, in their turn and
// with the traps on.  When no worker is left (none could start, or all
// ended), the main thread computes the batches itself.
#include <fenv.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "io/run_end.h"
#include "run/array_phase.h"

namespace pemarch {

struct MarchSource::Pool {
  Pool(const ArrayInputs& in, const ArrayPlan& plan, ArrayResults& results, int n_threads)
      : in_(in),
        plan_(plan),
        results_(results),
        status_(static_cast<std::size_t>(plan.n_batches()), BatchStatus::pending) {
    threads_.reserve(static_cast<std::size_t>(n_threads));
    for (int t = 0; t < n_threads; ++t) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++live_;
      }
      try {
        threads_.emplace_back([this] { work(); });
      } catch (...) {
        // Fewer threads; the main thread computes whatever is left.
        std::lock_guard<std::mutex> lock(mutex_);
        --live_;
        break;
      }
    }
  }

  ~Pool() { stop(); }

  // Lets the workers finish their current batch and joins them.
  void stop() {
    cancel_.store(true);
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  // The batches the workers finished, once they are joined.
  void finished(std::vector<BatchStatus>& status) const {
    for (std::size_t b = 0; b < status.size(); ++b)
      if (status_[b] != BatchStatus::pending) status[b] = status_[b];
  }

  // Waits for batch b: done or failed by a worker, or pending with no worker
  // left to take it.
  BatchStatus wait_for(int b) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock,
                [&] { return status_[std::size_t(b)] != BatchStatus::pending || live_ == 0; });
    return status_[std::size_t(b)];
  }

 private:
  // A worker's loop; nothing leaves it by an exception.
  void work() noexcept {
    fenv_t environment;
    feholdexcept(&environment);
    flush_denormals();
    std::unique_ptr<BatchWork> batch_work;
    try {
      batch_work = std::make_unique<BatchWork>();
      reserve_batch_work(in_.n_depth, in_.depths, *batch_work);
    } catch (const std::bad_alloc&) {
      batch_work.reset();  // no room for this worker: the others, or the main thread, go on
    }
    while (batch_work != nullptr && !cancel_.load()) {
      const int b = next_.fetch_add(1);
      if (b >= plan_.n_batches()) break;
      const bool ok = march_batch(in_, plan_, b, *batch_work, results_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        status_[std::size_t(b)] = ok ? BatchStatus::done : BatchStatus::failed;
      }
      ready_.notify_all();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --live_;
    }
    ready_.notify_all();
  }

  const ArrayInputs& in_;
  const ArrayPlan& plan_;
  ArrayResults& results_;
  std::vector<BatchStatus> status_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::atomic<int> next_{0};
  std::atomic<bool> cancel_{false};
  int live_ = 0;
};

MarchSource::MarchSource(const ArrayInputs& in, const ArrayPlan& plan, ArrayResults& results,
                         int n_threads)
    : in_(in),
      plan_(plan),
      results_(results),
      status_(std::size_t(plan.n_batches()), BatchStatus::pending) {
  reserve_results(in.depths, plan, results_);
  if (n_threads > plan.n_batches()) n_threads = plan.n_batches();
  if (n_threads >= 2) pool_ = std::make_unique<Pool>(in, plan, results, n_threads);
}

MarchSource::~MarchSource() = default;

void MarchSource::stop_workers() {
  if (pool_ == nullptr) return;
  Pool& pool = *pool_;
  pool.stop();
  pool.finished(status_);
  pool_.reset();
}

bool MarchSource::ready(int m) {
  const int b = plan_.batch_of(m);
  BatchStatus& status = status_[std::size_t(b)];
  if (status == BatchStatus::pending && pool_ != nullptr) status = pool_->wait_for(b);
  if (status == BatchStatus::pending) {
    // No worker took it: computed here.
    if (own_work_ == nullptr) {
      own_work_ = std::make_unique<BatchWork>();
      reserve_batch_work(in_.n_depth, in_.depths, *own_work_);
    }
    status = march_batch(in_, plan_, b, *own_work_, results_) ? BatchStatus::done
                                                               : BatchStatus::failed;
  }
  if (status == BatchStatus::failed) {
    // The caller is to run the one-heading path, which may end the run: the
    // workers end first (their finished batches keep their results), and
    // the batches still to come are computed here.
    stop_workers();
  }
  return status == BatchStatus::done;
}

}  // namespace pemarch
