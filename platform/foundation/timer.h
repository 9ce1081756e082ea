// Run-loop timers: a callback fired on a run loop at a date, once or
// repeatedly, whose fire date can be moved at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/date.h"

namespace foundation {

class RunLoop;

// Contract.
// - A timer fires on the thread of the run loop it was added to, during a run
//   in one of the modes it was added in, once its fire date has passed. It is
//   not on any run loop until RunLoop::addTimer (scheduled() does that).
// - A one-shot timer is invalidated after it fired. A repeating timer's next
//   fire date is set before its callback runs: the first multiple of the
//   interval after its fire date that lies in the future (missed firings are
//   skipped, not made up), with intervals of 0 or less taken as 0.1 ms; a
//   setFireDate() inside the callback overrides it. A timer does not fire
//   again while its callback runs (in a nested run of the loop).
// - setFireDate() works at any time, from any thread, before or after the
//   timer was added; Date::distantPast() fires it on the next pass,
//   Date::distantFuture() parks it (it stays on the loop and keeps the mode
//   alive, but never fires).
// - The callback, and whatever it captures, is kept until the timer is
//   invalidated; invalidate() also removes it from its run loop. It may be
//   called from the callback itself and from any thread.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  // A timer that first fires at fireDate (and a repeating one every interval
  // seconds after that).
  static std::shared_ptr<Timer> create(Date fireDate, double interval, bool repeats, Callback callback);
  // A timer firing `interval` seconds from now, added to the current thread's
  // run loop in the default mode.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);

  Date fireDate() const;
  void setFireDate(Date date);
  double timeInterval() const;
  bool repeats() const;
  bool isValid() const;
  void invalidate();
  // Runs the callback now, on the calling thread; a one-shot timer is then
  // invalidated, a repeating one keeps its schedule.
  void fire();

 private:
  friend class RunLoop;
  Timer(Date fireDate, double interval, bool repeats, Callback callback);

  const double interval_;
  const bool repeats_;
  const std::uint64_t sequence_;
  // Guarded by mutex_ (taken after the lock of the run loop holding it).
  mutable std::mutex mutex_;
  Date fireDate_;
  bool valid_ = true;
  bool firing_ = false;
  std::shared_ptr<Callback> callback_;
  RunLoop* loop_ = nullptr;  // the run loop holding the timer, not owned
  // Set for the delayed performs of RunLoop::performAfterDelay before the
  // timer is added, and not changed after.
  const void* performTarget_ = nullptr;
  std::string performName_;
};

}  // namespace foundation
