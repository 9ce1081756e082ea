// The one source of time for dates, timers and waits. Programs use the system
// clock; tests install a controllable clock so that waits of seconds take none.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "foundation/date.h"

namespace foundation {

namespace detail {
class ClockWaiters;
struct ClockWaiterRecord;
}

// Every timed wait of the run loops, queues and threads of this layer goes
// through Clock::waitUntil of the clock in force, so a test that installs a
// ManualClock controls all of them.
class Clock {
 public:
  virtual ~Clock();
  virtual Date now() = 0;

  // Waits on cv (whose mutex `lock` holds) until cv is notified, until
  // `deadline` on this clock has passed, or until wakeAllWaiters() is called.
  // Returns false when the deadline has passed, true otherwise; a true return
  // may also be spurious, so callers re-check their own state and wait again.
  // The lock is held again on return; it may have been released meanwhile.
  virtual bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) = 0;

  // Wakes every thread blocked in waitUntil of this clock (they return true).
  // Must not be called while holding a mutex that such a waiter passed in.
  void wakeAllWaiters();
  // Called when the clock stops being the process clock: wakes its waiters,
  // and later waits on it return at once, so no thread is left waiting on a
  // clock nobody advances any more.
  void retire();
  bool isRetired() const { return retired_.load(); }
  // Installing a clock again makes its waits block again.
  void reinstate() { retired_ = false; }

 protected:
  Clock();
  // For implementations of waitUntil: while a Registration lives, the waiter
  // (cv and the mutex of `lock`, which the caller holds) is reachable by
  // wakeAllWaiters(). Create it before the last check of the deadline and
  // before waiting; its destruction briefly releases and re-takes `lock`.
  class Registration {
   public:
    Registration(Clock& clock, std::condition_variable& cv, std::unique_lock<std::mutex>& lock);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    Clock& clock_;
    std::unique_lock<std::mutex>& lock_;
    std::shared_ptr<detail::ClockWaiterRecord> record_;
  };

 private:
  std::shared_ptr<detail::ClockWaiters> waiters_;
  std::atomic<bool> retired_{false};
};

// Real time: the system's wall clock for dates, steady time for waits.
class SystemClock final : public Clock {
 public:
  Date now() override;
  bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) override;
};

// Virtual time for tests. now() starts at the given date and moves only by
// advance() and set() (and by auto-advance, below). Threads blocked in
// waitUntil wake as soon as virtual time reaches their deadline.
//
// Auto-advance (off by default): a call of waitUntil whose deadline lies after
// now() and before Date::distantFuture() does not block; it moves the clock
// forward to that deadline, wakes the other waiters, and returns false.
// Waits without a deadline (Date::distantFuture()) still block until notified.
// RunLoop calls waitUntil only after finding, under the run-loop lock that
// every thread takes to queue work to a run loop (performs, signals, port
// messages, timers added or moved), that nothing is ready, and it holds that
// lock until the clock has jumped. So a jump never passes work that was queued
// to that run loop before the wait; work queued afterwards sees the new time.
// The dispatch timers wait the same way under their own lock. A jump may pass
// the pending deadlines of other threads' run loops and queues, which then run
// late in virtual time: auto-advance is meant for tests in which one thread
// does the timed waiting.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Date start = Date(0), bool autoAdvance = false);

  Date now() override;
  bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) override;

  // Moves virtual time by `seconds` (back when negative) and wakes waiters.
  void advance(double seconds);
  // Sets virtual time and wakes waiters.
  void set(Date date);

  void setAutoAdvance(bool on);
  bool autoAdvance() const;

 private:
  mutable std::mutex mutex_;
  Date now_;
  bool autoAdvance_;
};

// The clock in force for the process (the system clock unless replaced). A
// clock once installed is kept for the life of the process, so the reference
// stays valid even when another clock replaces it.
Clock& currentClock();
std::shared_ptr<Clock> currentClockPtr();
// Replaces the process clock (nullptr restores the system clock) and wakes the
// waiters of the old one, so that they go on waiting on the new clock.
void setCurrentClock(std::shared_ptr<Clock> clock);

}  // namespace foundation
