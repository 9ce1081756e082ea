// Dispatch timer sources over the dispatch scheduler thread.
#include "foundation/dispatch_timer.h"

#include <cmath>
#include <mutex>

#include "foundation/clock.h"
#include "foundation/detail/dispatch_private.h"
#include "foundation/detail/dispatch_source_core.h"
#include "foundation/dispatch.h"

namespace foundation {

// Lock order: the timer's mutex, then the scheduler's. Scheduled actions hold
// the state weakly; handler calls queued on the queue hold it strongly.
struct DispatchTimer::State : detail::DispatchSourceCore {
  explicit State(std::shared_ptr<DispatchQueue> q) : DispatchSourceCore(std::move(q), Merge::Add) {}

  Date next = Date::distantFuture();  // distant future: parked
  double interval = 0;
  double leeway = 0;
  std::uint64_t scheduled = 0;  // the scheduler's id of the pending firing, 0 for none
  // Raised by each arm(), so an action scheduled earlier carries an older number and fire() drops
  // it.
  std::uint64_t generation = 0;

  std::mutex& mutex() const { return mutex_; }
  bool cancelled() const { return cancelled_; }

  // With the mutex held.
  void arm() {
    // Cancelling alone is not enough, as the action may already be waiting in fire() for this
    // mutex. The new generation makes that one return without firing, so a replaced schedule gives
    // no late call.
    if (scheduled) detail::DispatchScheduler::shared().cancel(scheduled);
    scheduled = 0;
    ++generation;
    if (cancelled_ || next >= Date::distantFuture()) return;
    std::weak_ptr<State> weak = std::static_pointer_cast<State>(shared_from_this());
    std::uint64_t g = generation;
    scheduled = detail::DispatchScheduler::shared().schedule(next, [weak, g] {
      if (auto s = weak.lock()) s->fire(g);
    });
  }

  void fire(std::uint64_t g) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_ || g != generation) return;
    // Cleared first because this action is the one running; otherwise arm() below would try to
    // cancel it.
    scheduled = 0;
    Date now = currentClock().now();
    if (interval > 0) {
      Date n = next.addingTimeInterval(interval);
      // Missed firings are skipped, but the original grid is kept. With next 10, interval 3 and
      // now 17, one step gives 13, which is past; floor(7 / 3) + 1 = 3 steps give 19.
      if (n <= now) n = next.addingTimeInterval((std::floor(now.timeIntervalSince(next) / interval) + 1) * interval);
      // Rounding can still leave the date at or before now when the interval is tiny; counting
      // from now then gives up the grid.
      if (n <= now) n = now.addingTimeInterval(interval);
      next = n;
    } else {
      next = Date::distantFuture();
    }
    arm();
    eventLocked(1);
  }

  void cancelLocked() override {
    // The distant date makes arm() stop after withdrawing the pending action. It also stays as the
    // answer of nextFireDate(), since setTimer() refuses a cancelled timer.
    next = Date::distantFuture();
    arm();
    unregisteredLocked();
  }
};

std::shared_ptr<DispatchTimer> DispatchTimer::create(std::shared_ptr<DispatchQueue> queue) {
  if (!queue) return nullptr;
  return std::shared_ptr<DispatchTimer>(new DispatchTimer(std::make_shared<State>(std::move(queue))));
}

// Needed because a queued handler call may keep the State alive after the timer is gone.
DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::setEventHandler(Handler handler) { state_->setEventHandler(std::move(handler)); }

void DispatchTimer::setCancelHandler(Handler handler) { state_->setCancelHandler(std::move(handler)); }

void DispatchTimer::setTimer(double startAfterSeconds, double intervalSeconds, double leewaySeconds) {
  setTimer(currentClock().now().addingTimeInterval(std::max(0.0, startAfterSeconds)), intervalSeconds, leewaySeconds);
}

void DispatchTimer::setTimer(Date start, double intervalSeconds, double leewaySeconds) {
  std::lock_guard<std::mutex> lock(state_->mutex());
  if (state_->cancelled()) return;
  state_->next = start;
  state_->interval = intervalSeconds;
  state_->leeway = leewaySeconds;
  state_->arm();
}

void DispatchTimer::park() {
  std::lock_guard<std::mutex> lock(state_->mutex());
  if (state_->cancelled()) return;
  state_->next = Date::distantFuture();
  state_->interval = 0;
  state_->arm();
}

void DispatchTimer::suspend() { state_->suspend(); }

void DispatchTimer::resume() { state_->resume(); }

void DispatchTimer::cancel() { state_->cancel(); }

bool DispatchTimer::isCancelled() const { return state_->isCancelled(); }

bool DispatchTimer::isSuspended() const { return state_->isSuspended(); }

bool DispatchTimer::isParked() const {
  std::lock_guard<std::mutex> lock(state_->mutex());
  // A one-shot timer already counts as parked when its handler runs, because fire() moves next
  // before it reports the event.
  return state_->next >= Date::distantFuture();
}

Date DispatchTimer::nextFireDate() const {
  std::lock_guard<std::mutex> lock(state_->mutex());
  return state_->next;
}

double DispatchTimer::leeway() const {
  std::lock_guard<std::mutex> lock(state_->mutex());
  return state_->leeway;
}

}  // namespace foundation
