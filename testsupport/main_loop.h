// Running the main run loop in tests until something happens. Header only:
// the tests that use it link the foundation layer themselves.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "foundation/date.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"

namespace testsupport {

// Runs the main run loop in short slices until the predicate holds; false
// when the timeout passes first.
inline bool runMainLoopUntil(const std::function<bool()>& predicate,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  auto loop = foundation::RunLoop::main();
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    loop->performAfterDelay(0.005, [] {});  // keeps the slice from returning at once
    loop->runUntil(foundation::Date::now().addingTimeInterval(0.005));
  }
  return true;
}

// A repeating timer on the current thread's run loop, in the common modes,
// that keeps the longest gap between two of its firings beyond its
// interval: how long the loop was kept from its timers at worst.
class TimerWatch {
 public:
  explicit TimerWatch(double interval = 0.05) : state_(std::make_shared<State>()) {
    state_->interval = interval;
    state_->last = std::chrono::steady_clock::now();
    timer_ = foundation::Timer::create(foundation::Date::now().addingTimeInterval(interval), interval, true,
                                       [state = state_](foundation::Timer&) {
                                         auto now = std::chrono::steady_clock::now();
                                         double gap = std::chrono::duration<double>(now - state->last).count();
                                         state->worst = std::max(state->worst, gap - state->interval);
                                         state->last = now;
                                         ++state->firings;
                                       });
    foundation::RunLoop::current()->addTimer(timer_, foundation::kCommonRunLoopModes);
  }
  ~TimerWatch() { timer_->invalidate(); }
  TimerWatch(const TimerWatch&) = delete;
  TimerWatch& operator=(const TimerWatch&) = delete;

  // Seconds; the time since the last firing counts too.
  double worstLateness() const {
    double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - state_->last).count();
    return std::max(state_->worst, since - state_->interval);
  }
  int firings() const { return state_->firings; }

 private:
  struct State {
    double interval = 0;
    double worst = 0;
    int firings = 0;
    std::chrono::steady_clock::time_point last;
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace testsupport
