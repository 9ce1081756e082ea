// Run-loop timers; their firing is part of the run pass in run_loop.cpp.
#include "foundation/timer.h"

#include "foundation/clock.h"
#include "foundation/detail/run_loop_private.h"
#include "foundation/run_loop.h"

namespace foundation {

Timer::Timer(Date fireDate, double interval, bool repeats, Callback callback)
    : fireDate_(fireDate),
      interval_(interval),
      repeats_(repeats),
      sequence_(detail::nextRunLoopSequence()),
      callback_(std::make_shared<Callback>(std::move(callback))) {}

std::shared_ptr<Timer> Timer::create(Date fireDate, double interval, bool repeats, Callback callback) {
  if (!callback) callback = [](Timer&) {};
  return std::shared_ptr<Timer>(new Timer(fireDate, interval, repeats, std::move(callback)));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
  auto timer = create(currentClock().now().addingTimeInterval(interval), interval, repeats, std::move(callback));
  RunLoop::current()->addTimer(timer, kDefaultRunLoopMode);
  return timer;
}

Date Timer::fireDate() const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return fireDate_;
}

void Timer::setFireDate(Date date) {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  fireDate_ = date;
  if (loop_) loop_->wakeLocked();
}

double Timer::timeInterval() const { return interval_; }

bool Timer::repeats() const { return repeats_; }

bool Timer::isValid() const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return valid_;
}

void Timer::invalidate() {
  detail::Garbage garbage;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  if (!valid_) return;
  valid_ = false;
  garbage.objects.push_back(std::move(callback_));
  if (loop_) loop_->removeTimerLocked(this, garbage);
}

void Timer::fire() {
  std::shared_ptr<Callback> callback;
  {
    std::lock_guard<std::mutex> g(detail::runLoopMutex());
    if (!valid_) return;
    callback = callback_;
  }
  auto self = shared_from_this();
  (*callback)(*this);
  if (!repeats_) invalidate();
}

}  // namespace foundation
