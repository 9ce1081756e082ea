// Run-loop timers; their firing is part of the run pass in run_loop.cpp.
#include "foundation/timer.h"

#include "foundation/clock.h"
#include "foundation/detail/run_loop_private.h"
#include "foundation/run_loop.h"

namespace foundation {

// The callback sits behind a shared_ptr so that fire() can hold a reference of its own while
// invalidate() gives up the timer's.
Timer::Timer(Date fireDate, double interval, bool repeats, Callback callback)
    : interval_(interval),
      repeats_(repeats),
      sequence_(detail::nextRunLoopSequence()),
      fireDate_(fireDate),
      callback_(std::make_shared<Callback>(std::move(callback))) {}

std::shared_ptr<Timer> Timer::create(Date fireDate, double interval, bool repeats, Callback callback) {
  // Calling an empty std::function throws, so a callback that does nothing stands in and fire()
  // can call without a check.
  if (!callback) callback = [](Timer&) {};
  return std::shared_ptr<Timer>(new Timer(fireDate, interval, repeats, std::move(callback)));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
  auto timer = create(currentClock().now().addingTimeInterval(interval), interval, repeats, std::move(callback));
  RunLoop::current()->addTimer(timer, kDefaultRunLoopMode);
  return timer;
}

Date Timer::fireDate() const {
  std::lock_guard<std::mutex> g(mutex_);
  return fireDate_;
}

void Timer::setFireDate(Date date) {
  std::lock_guard<std::mutex> g(mutex_);
  fireDate_ = date;
  if (loop_) loop_->wake();
}

double Timer::timeInterval() const { return interval_; }

bool Timer::repeats() const { return repeats_; }

bool Timer::isValid() const {
  std::lock_guard<std::mutex> g(mutex_);
  return valid_;
}

void Timer::invalidate() {
  std::shared_ptr<Callback> callback;  // destroyed last, without any lock
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!valid_) return;
    valid_ = false;
    // Captures are destroyed after unlocking, so a destructor that calls back into this timer does
    // not deadlock on mutex_.
    callback = std::move(callback_);
    // The loop clears loop_ under this lock before it goes away.
    if (loop_) loop = loop_->weak_from_this().lock();
  }
  // Runs once mutex_ is released, because a run loop's lock is taken before a timer's.
  if (loop) loop->detachTimer(this);
}

void Timer::fire() {
  std::shared_ptr<Callback> callback;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!valid_) return;
    // The second reference keeps the function alive when the callback invalidates its own timer.
    callback = callback_;
  }
  // Keeps the timer alive if the callback drops the last outside reference; repeats_ is read
  // afterwards.
  auto self = shared_from_this();
  (*callback)(*this);
  if (!repeats_) invalidate();
}

}  // namespace foundation
