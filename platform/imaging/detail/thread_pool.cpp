// A fixed pool of worker threads taking participation tickets of parallel
// loops. The caller of a loop claims indexes like any worker and waits only
// for the indexes already claimed, never for tickets no worker took yet, so
// nested or concurrent loops cannot wait on each other.
#include "imaging/detail/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace imaging::detail {

namespace {

struct Loop {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* body = nullptr;  // valid while indexes remain unclaimed
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;  // guarded by mutex
  std::exception_ptr error;

  // Claims and runs indexes until none is left.
  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      std::exception_ptr failure;
      try {
        (*body)(i);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (failure && !error) error = failure;
      if (++done == count) finished.notify_all();
    }
  }
};

class Pool {
 public:
  static Pool& shared() {
    static Pool* pool = new Pool;  // never destroyed: workers may outlive static destruction
    return *pool;
  }

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  void offer(const std::shared_ptr<Loop>& loop, unsigned tickets) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (unsigned i = 0; i < tickets; ++i) queue_.push_back(loop);
    }
    if (tickets == 1)
      wake_.notify_one();
    else
      wake_.notify_all();
  }

 private:
  Pool() {
    const unsigned n = hardwareThreads() > 1 ? hardwareThreads() - 1 : 0;
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { run(); });
    for (auto& t : threads_) t.detach();
  }

  void run() {
    for (;;) {
      std::shared_ptr<Loop> loop;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        loop = std::move(queue_.front());
        queue_.pop_front();
      }
      loop->work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Loop>> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace

unsigned hardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void parallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  if (threads == 0) threads = hardwareThreads();
  const unsigned helpers =
      static_cast<unsigned>(std::min<std::size_t>({threads - 1, count - 1, Pool::shared().workers()}));
  if (helpers == 0) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  auto loop = std::make_shared<Loop>();
  loop->count = count;
  loop->body = &body;
  Pool::shared().offer(loop, helpers);
  loop->work();
  std::unique_lock<std::mutex> lock(loop->mutex);
  loop->finished.wait(lock, [&] { return loop->done == count; });
  if (loop->error) std::rethrow_exception(loop->error);
}

}  // namespace imaging::detail
