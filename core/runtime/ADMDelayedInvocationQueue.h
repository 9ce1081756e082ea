// Invocations performed at given dates, in date order, by one run-loop timer
// armed for the earliest of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"

// Contract.
// - Used from one thread: the one whose run loop holds the timer (no lock).
// - Entries without a date come first, in the order scheduled; dated entries
//   follow by date, equal dates in the order scheduled.
// - One entry is performed per firing, after the timer has been re-armed for
//   the next one, in the modes where the queue is scheduled.
// - The timer holds the queue (its target) until invalidate(), which drops
//   every entry; the queue performs nothing afterwards.
class ADMDelayedInvocationQueue : public std::enable_shared_from_this<ADMDelayedInvocationQueue> {
 public:
  // One waiting invocation. `name` only names it in the log.
  struct Entry {
    std::function<void()> invocation;
    std::optional<foundation::Date> date;  // none: due at once
    std::string name;
  };

  static std::shared_ptr<ADMDelayedInvocationQueue> queue();
  ~ADMDelayedInvocationQueue();
  ADMDelayedInvocationQueue(const ADMDelayedInvocationQueue&) = delete;
  ADMDelayedInvocationQueue& operator=(const ADMDelayedInvocationQueue&) = delete;

  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void invalidate();
  void delayedInvocationTimerDidFire(foundation::Timer& timer);
  // Made on first call, parked in the distant future.
  std::shared_ptr<foundation::Timer> delayedInvocationTimer();
  foundation::Date nextDelayedInvocationTimerFireDate() const;
  const std::vector<Entry>& delayedInvocations() const { return delayedInvocations_; }

  // target->selector() after the delay or at the date; the target is retained
  // until the invocation has run or was cancelled.
  template <class T>
  void schedulePerformSelector(void (T::*selector)(), std::shared_ptr<T> target, double delay,
                               std::string name = {}) {
    schedulePerformSelector(selector, std::move(target), std::optional<foundation::Date>(
                                                             foundation::Date::now().addingTimeInterval(delay)),
                            std::move(name));
  }
  template <class T>
  void schedulePerformSelector(void (T::*selector)(), std::shared_ptr<T> target,
                               std::optional<foundation::Date> date, std::string name = {}) {
    if (!selector || !target) return;
    schedulePerformInvocation([selector, target] { (target.get()->*selector)(); }, date, std::move(name));
  }
  // Ignored for an empty invocation.
  void schedulePerformInvocation(std::function<void()> invocation, std::optional<foundation::Date> date,
                                 std::string name = {});
  // Runs after every entry waiting now.
  template <class T>
  void schedulePerformSelectorOncePreviousPeformRequestsComplete(void (T::*selector)(), std::shared_ptr<T> target,
                                                                 std::string name = {}) {
    schedulePerformSelector(selector, std::move(target), lastEntryDate(), std::move(name));
  }
  void schedulePerformInvocationOncePreviousPeformRequestsComplete(std::function<void()> invocation,
                                                                   std::string name = {});
  // Performs every waiting entry now, in queue order, on the calling thread,
  // leaving the queue empty.
  void executePreviousPerformRequests();
  void cancelPreviousPerformRequests();
  bool hasPendingPerformRequests() const { return !delayedInvocations_.empty(); }

 private:
  ADMDelayedInvocationQueue() = default;
  std::optional<foundation::Date> lastEntryDate() const;
  void armTimer();

  std::shared_ptr<foundation::Timer> delayedInvocationTimer_;
  std::vector<Entry> delayedInvocations_;
  bool invalidated_ = false;
};

// The order of delayed entries: 1 when the existing entry comes later than
// the new one (the new one goes before it), else -1 or 0.
int DMSortDelayedInvocationsByDate(const ADMDelayedInvocationQueue::Entry& existing,
                                   const ADMDelayedInvocationQueue::Entry& added, void* context);
