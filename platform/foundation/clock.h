// The one source of time for dates, timers and waits. Programs use the system
// clock; tests install a controllable clock so that waits of seconds take none.
#pragma once

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/date.h"

namespace foundation {

namespace detail {
class ClockWaiters;
struct ClockWaiterRecord;
}

// Every timed wait of the run loops, queues and threads of this layer goes
// through Clock::waitUntil or Clock::pollUntil of the clock in force, so a
// test that installs a ManualClock controls all of them.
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

  // Waits in poll(2) on the `count` entries of fds until one is ready, until
  // `deadline` on this clock has passed, or until wakeAllWaiters() is
  // called, which calls `wake` (from any thread): `wake` must make one of
  // fds readable (a run loop writes its eventfd). Returns what poll returns:
  // the number of entries with events (0 when the deadline passed), or -1
  // with errno set (EINTR included). The caller holds no lock that a waker
  // of its own needs.
  virtual int pollUntil(pollfd* fds, std::size_t count, Date deadline, const std::function<void()>& wake) = 0;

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
    // For pollUntil: wakeAllWaiters() calls `wake` while this lives.
    Registration(Clock& clock, const std::function<void()>& wake);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    Clock& clock_;
    std::unique_lock<std::mutex>* lock_ = nullptr;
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
  int pollUntil(pollfd* fds, std::size_t count, Date deadline, const std::function<void()>& wake) override;
};

// Virtual time for tests. now() starts at the given date and moves only by
// advance() and set() (and by auto-advance, below). Threads blocked in
// waitUntil wake as soon as virtual time reaches their deadline.
//
// Auto-advance (off by default): a call of waitUntil whose deadline lies after
// now() and before Date::distantFuture() does not block; it moves the clock
// forward to that deadline, wakes the other waiters, and returns false.
// Waits without a deadline (Date::distantFuture()) still block until notified.
// pollUntil with auto-advance first polls without waiting and jumps only
// when no descriptor is ready; since everything that gives a run loop work
// (performs, signals, port messages, timers added or moved) makes its
// eventfd readable, a jump never passes work that was queued to that run
// loop before the wait; work queued afterwards sees the new time. The
// dispatch timers wait in waitUntil under their own lock, which every
// scheduling takes, to the same effect. A jump may pass the pending deadlines
// of other threads' run loops and queues, which then run late in virtual
// time: auto-advance is meant for tests in which one thread does the timed
// waiting.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Date start = Date(0), bool autoAdvance = false);

  Date now() override;
  bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) override;
  int pollUntil(pollfd* fds, std::size_t count, Date deadline, const std::function<void()>& wake) override;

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
