// Dispatch timer sources over the dispatch scheduler thread.
#include "foundation/dispatch_timer.h"

#include <cmath>
#include <mutex>

#include "foundation/clock.h"
#include "foundation/detail/dispatch_private.h"
#include "foundation/dispatch.h"

namespace foundation {

// Lock order: the timer's mutex, then the scheduler's. Scheduled actions hold
// the state weakly; handler calls queued on the queue hold it strongly.
struct DispatchTimer::State : std::enable_shared_from_this<DispatchTimer::State> {
  enum class Call { Idle, Queued, Running };

  std::shared_ptr<DispatchQueue> queue;
  mutable std::mutex mutex;
  Handler handler;
  Handler cancelHandler;
  Date next = Date::distantFuture();  // distant future: parked
  double interval = 0;
  double leeway = 0;
  int suspensions = 1;
  bool cancelled = false;
  bool firedWhileSuspended = false;
  bool firedWhileRunning = false;
  Call call = Call::Idle;
  std::uint64_t scheduled = 0;  // the scheduler's id of the pending firing, 0 for none
  std::uint64_t generation = 0;

  // With the mutex held.
  void arm() {
    if (scheduled) detail::DispatchScheduler::shared().cancel(scheduled);
    scheduled = 0;
    ++generation;
    if (cancelled || next >= Date::distantFuture()) return;
    std::weak_ptr<State> weak = shared_from_this();
    std::uint64_t g = generation;
    scheduled = detail::DispatchScheduler::shared().schedule(next, [weak, g] {
      if (auto s = weak.lock()) s->fire(g);
    });
  }

  void fire(std::uint64_t g) {
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled || g != generation) return;
    scheduled = 0;
    Date now = currentClock().now();
    if (interval > 0) {
      Date n = next.addingTimeInterval(interval);
      if (n <= now) n = next.addingTimeInterval((std::floor(now.timeIntervalSince(next) / interval) + 1) * interval);
      if (n <= now) n = now.addingTimeInterval(interval);
      next = n;
    } else {
      next = Date::distantFuture();
    }
    arm();
    if (suspensions > 0) {
      firedWhileSuspended = true;
    } else {
      deliver();
    }
  }

  // With the mutex held.
  void deliver() {
    switch (call) {
      case Call::Idle:
        call = Call::Queued;
        queue->async([self = shared_from_this()] { self->runHandler(); });
        break;
      case Call::Queued:
        break;  // merged into the call already queued
      case Call::Running:
        firedWhileRunning = true;
        break;
    }
  }

  void runHandler() {
    Handler h;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (cancelled) {
        call = Call::Idle;
        return;
      }
      call = Call::Running;
      h = handler;
    }
    if (h) h();
    h = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    call = Call::Idle;
    if (firedWhileRunning && !cancelled && suspensions == 0) {
      firedWhileRunning = false;
      deliver();
    }
  }
};

std::shared_ptr<DispatchTimer> DispatchTimer::create(std::shared_ptr<DispatchQueue> queue) {
  if (!queue) return nullptr;
  auto state = std::make_shared<State>();
  state->queue = std::move(queue);
  return std::shared_ptr<DispatchTimer>(new DispatchTimer(std::move(state)));
}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::setEventHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->cancelled) return;
  std::swap(state_->handler, handler);  // the old one is destroyed after the lock is released
}

void DispatchTimer::setCancelHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->cancelled) return;
  std::swap(state_->cancelHandler, handler);
}

void DispatchTimer::setTimer(double startAfterSeconds, double intervalSeconds, double leewaySeconds) {
  setTimer(currentClock().now().addingTimeInterval(std::max(0.0, startAfterSeconds)), intervalSeconds,
           leewaySeconds);
}

void DispatchTimer::setTimer(Date start, double intervalSeconds, double leewaySeconds) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->cancelled) return;
  state_->next = start;
  state_->interval = intervalSeconds;
  state_->leeway = leewaySeconds;
  state_->arm();
}

void DispatchTimer::park() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->cancelled) return;
  state_->next = Date::distantFuture();
  state_->interval = 0;
  state_->arm();
}

void DispatchTimer::suspend() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->cancelled) ++state_->suspensions;
}

void DispatchTimer::resume() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->cancelled || state_->suspensions == 0) return;
  if (--state_->suspensions == 0 && state_->firedWhileSuspended) {
    state_->firedWhileSuspended = false;
    state_->deliver();
  }
}

void DispatchTimer::cancel() {
  Handler handler;
  Handler cancelHandler;
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    state_->next = Date::distantFuture();
    state_->arm();
    handler = std::move(state_->handler);
    cancelHandler = std::move(state_->cancelHandler);
    state_->handler = nullptr;
    state_->cancelHandler = nullptr;
    queue = state_->queue;
  }
  if (cancelHandler) queue->async(std::move(cancelHandler));
}

bool DispatchTimer::isCancelled() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->cancelled;
}

bool DispatchTimer::isSuspended() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->suspensions > 0;
}

bool DispatchTimer::isParked() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->next >= Date::distantFuture();
}

Date DispatchTimer::nextFireDate() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->next;
}

double DispatchTimer::leeway() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->leeway;
}

}  // namespace foundation
