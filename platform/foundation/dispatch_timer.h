// Dispatch timer sources: a handler queued on a dispatch queue at a start
// time and then at a fixed interval, which can be parked, suspended and
// resumed, and cancelled. The other dispatch sources are in dispatch_source.h.
#pragma once

#include <functional>
#include <memory>

#include "foundation/date.h"

namespace foundation {

class DispatchQueue;

// Contract.
// - A new timer is suspended and parked (no fire time). setTimer() arms it:
//   the first firing at `start` (a start of 0 seconds or in the past fires at
//   once), then every `interval` seconds; an interval of 0 or less fires once
//   and then parks the timer. park() takes the fire time away until the next
//   setTimer(). Firings that were missed are not made up.
// - Leeway is how late a firing may come; this implementation fires as soon
//   as it can and keeps the value for reference.
// - Each firing queues the event handler on the timer's queue. Firings that
//   come while the handler is queued and not yet started merge into that one
//   call; one that comes while it runs gives one more call after it. The
//   handler never runs concurrently with itself, even on the global queue.
// - suspend()/resume() are counted; while suspended, firings are noted and
//   delivered as one call on the resume that ends the suspension. A resume()
//   without a matching suspension is ignored.
// - cancel() ends the timer for good: no handler call starts after it (one
//   already running finishes), the cancel handler is queued on the queue
//   once that call has returned, and both handlers are released. Dropping the last reference cancels it.
// - Times are on the current clock (clock.h).
class DispatchTimer {
 public:
  using Handler = std::function<void()>;

  static std::shared_ptr<DispatchTimer> create(std::shared_ptr<DispatchQueue> queue);
  ~DispatchTimer();
  DispatchTimer(const DispatchTimer&) = delete;
  DispatchTimer& operator=(const DispatchTimer&) = delete;

  void setEventHandler(Handler handler);
  void setCancelHandler(Handler handler);

  void setTimer(double startAfterSeconds, double intervalSeconds, double leewaySeconds = 0);
  void setTimer(Date start, double intervalSeconds, double leewaySeconds = 0);
  void park();

  void resume();
  void suspend();
  void cancel();

  bool isCancelled() const;
  bool isSuspended() const;
  bool isParked() const;
  // The next firing; Date::distantFuture() when parked or cancelled.
  Date nextFireDate() const;
  double leeway() const;

 private:
  struct State;
  explicit DispatchTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace foundation
