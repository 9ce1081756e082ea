// Run-loop observers; their calls are part of the run pass in run_loop.cpp.
#include "foundation/run_loop_observer.h"

#include "foundation/detail/run_loop_private.h"
#include "foundation/run_loop.h"

namespace foundation {

// The callback sits behind a shared_ptr so that invalidate() can take it out under the lock by
// moving a pointer, without destroying its captures there.
RunLoopObserver::RunLoopObserver(RunLoopActivity activities, bool repeats, int order, Callback callback)
    : activities_(activities),
      repeats_(repeats),
      order_(order),
      sequence_(detail::nextRunLoopSequence()),
      callback_(std::make_shared<Callback>(std::move(callback))) {}

RunLoopObserver::~RunLoopObserver() = default;

std::shared_ptr<RunLoopObserver> RunLoopObserver::create(RunLoopActivity activities, bool repeats, int order,
                                                         Callback callback) {
  // An empty std::function would throw std::bad_function_call when called, so a no-op takes its
  // place.
  if (!callback) callback = [](RunLoopObserver&, RunLoopActivity) {};
  // Plain new, because std::make_shared cannot reach the private constructor.
  return std::shared_ptr<RunLoopObserver>(new RunLoopObserver(activities, repeats, order, std::move(callback)));
}

bool RunLoopObserver::isValid() const {
  std::lock_guard<std::mutex> g(mutex_);
  return valid_;
}

void RunLoopObserver::invalidate() {
  std::shared_ptr<Callback> callback;  // destroyed last, without any lock
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // A second call ends here, so the callback is given up and the loop told only once.
    if (!valid_) return;
    valid_ = false;
    callback = std::move(callback_);
    // loop_ does not own the loop; lock() yields null once its last shared_ptr is gone, and the
    // detach is then skipped.
    if (loop_) loop = loop_->weak_from_this().lock();
  }
  // Called after mutex_ is released, since the loop's lock must be taken before an observer's; the
  // reverse order could deadlock.
  if (loop) loop->detachObserver(this);
}

}  // namespace foundation
