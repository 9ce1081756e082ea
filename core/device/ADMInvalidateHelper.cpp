// Cross-thread timer invalidation.
#include "core/device/ADMInvalidateHelper.h"

#include "foundation/clock.h"

bool ADMInvalidateHelper::invalidateTimer(std::shared_ptr<foundation::Timer> timer,
                                          const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) {
  if (!timer || !runLoop || mode.empty()) return false;
  std::unique_lock lock(lock_);
  if (busy_) return false;
  busy_ = true;
  timer_ = std::move(timer);
  if (runLoop->isCurrent()) {
    lock.unlock();
    invalidateCallback();
    lock.lock();
  } else {
    auto callout = foundation::Timer::create(foundation::Date::distantPast(), 0, false,
                                             [this](foundation::Timer&) { invalidateCallback(); });
    runLoop->addTimer(callout, mode);
    while (timer_) foundation::currentClock().waitUntil(condition_, lock, foundation::Date::distantFuture());
  }
  busy_ = false;
  return true;
}

void ADMInvalidateHelper::invalidateCallback() {
  std::shared_ptr<foundation::Timer> timer;
  {
    std::lock_guard guard(lock_);
    timer = timer_;
  }
  if (timer) timer->invalidate();
  std::lock_guard guard(lock_);
  timer_.reset();
  condition_.notify_all();
}

bool ADMInvalidateHelper::isInvalidating() {
  std::lock_guard guard(lock_);
  return busy_;
}
