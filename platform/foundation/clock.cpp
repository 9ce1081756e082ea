// The process clock, the system clock and the manual clock of tests, and the
// registry through which a clock wakes the threads waiting on it.
#include "foundation/clock.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <vector>

namespace foundation {

// Lock order: a record's mutex, then the waiter's own mutex. A waiter never
// takes its record's mutex while holding its own (see ~Registration), so a
// waker that holds the record can safely wait for the waiter's mutex.
namespace detail {
struct ClockWaiterRecord {
  std::mutex mutex;
  bool alive = true;
  // A waiter in waitUntil: its condition variable and mutex.
  std::condition_variable* cv = nullptr;
  std::mutex* waiterMutex = nullptr;
  // A waiter in pollUntil: what makes its poll return.
  const std::function<void()>* wake = nullptr;
};

class ClockWaiters {
 public:
  void add(const std::shared_ptr<ClockWaiterRecord>& r) {
    std::lock_guard<std::mutex> g(mutex_);
    records_.push_back(r);
  }
  void remove(const ClockWaiterRecord* r) {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto it = records_.begin(); it != records_.end(); ++it) {
      if (it->get() == r) {
        records_.erase(it);
        return;
      }
    }
  }
  void wakeAll() {
    std::vector<std::shared_ptr<ClockWaiterRecord>> snapshot;
    {
      std::lock_guard<std::mutex> g(mutex_);
      snapshot = records_;
    }
    for (auto& r : snapshot) {
      std::lock_guard<std::mutex> g(r->mutex);
      if (!r->alive) continue;
      if (r->wake) {
        (*r->wake)();
        continue;
      }
      // Taking the waiter's mutex makes sure it is inside cv.wait (or has not
      // yet checked its deadline), so the notification cannot be lost.
      { std::lock_guard<std::mutex> w(*r->waiterMutex); }
      r->cv->notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<ClockWaiterRecord>> records_;
};
}  // namespace detail

Clock::Clock() : waiters_(std::make_shared<detail::ClockWaiters>()) {}
Clock::~Clock() = default;

void Clock::wakeAllWaiters() { waiters_->wakeAll(); }

void Clock::retire() {
  // The flag first: a waiter registering after the wake sees it.
  retired_ = true;
  wakeAllWaiters();
}

Clock::Registration::Registration(Clock& clock, std::condition_variable& cv, std::unique_lock<std::mutex>& lock)
    : clock_(clock), lock_(&lock), record_(std::make_shared<detail::ClockWaiterRecord>()) {
  record_->cv = &cv;
  record_->waiterMutex = lock.mutex();
  clock_.waiters_->add(record_);
}

Clock::Registration::Registration(Clock& clock, const std::function<void()>& wake)
    : clock_(clock), record_(std::make_shared<detail::ClockWaiterRecord>()) {
  record_->wake = &wake;
  clock_.waiters_->add(record_);
}

Clock::Registration::~Registration() {
  if (lock_) lock_->unlock();
  {
    std::lock_guard<std::mutex> g(record_->mutex);
    record_->alive = false;
  }
  clock_.waiters_->remove(record_.get());
  if (lock_) lock_->lock();
}

namespace {
// poll(2)'s timeout for a wait of `seconds`: rounded up, so that a wait never
// ends before its deadline; -1 (no limit) for the distant future.
int pollTimeout(double seconds) {
  if (seconds <= 0) return 0;
  if (seconds > 1e9) return -1;
  double ms = std::ceil(seconds * 1000.0);
  return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}
}  // namespace

// ---- SystemClock

Date SystemClock::now() {
  using namespace std::chrono;
  auto t = duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
  return Date::fromUnixTime(t);
}

bool SystemClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) {
  Registration registration(*this, cv, lock);
  if (isRetired()) return true;
  double seconds = deadline.timeIntervalSince(now());
  if (seconds <= 0) return false;
  if (seconds > 1e9) {
    cv.wait(lock);
    return true;
  }
  // Steady time, so that a change of the wall clock neither shortens nor
  // stretches a wait.
  auto d = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  return cv.wait_for(lock, d) == std::cv_status::no_timeout;
}

int SystemClock::pollUntil(pollfd* fds, std::size_t count, Date deadline, const std::function<void()>& wake) {
  Registration registration(*this, wake);
  if (isRetired()) return 0;
  return ::poll(fds, count, pollTimeout(deadline.timeIntervalSince(now())));
}

// ---- ManualClock

ManualClock::ManualClock(Date start, bool autoAdvance) : now_(start), autoAdvance_(autoAdvance) {}

Date ManualClock::now() {
  std::lock_guard<std::mutex> g(mutex_);
  return now_;
}

bool ManualClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) {
  {
    std::unique_lock<std::mutex> g(mutex_);
    if (now_ >= deadline) return false;
    if (autoAdvance_ && deadline < Date::distantFuture()) {
      now_ = deadline;
      g.unlock();
      // The jump is done while the caller still holds its lock; the other
      // waiters are woken after releasing it, since they may share it.
      lock.unlock();
      wakeAllWaiters();
      lock.lock();
      return false;
    }
  }
  Registration registration(*this, cv, lock);
  if (isRetired()) return true;
  if (now() >= deadline) return false;
  cv.wait(lock);
  return now() < deadline;
}

int ManualClock::pollUntil(pollfd* fds, std::size_t count, Date deadline, const std::function<void()>& wake) {
  bool jump;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (now_ >= deadline) return ::poll(fds, count, 0);
    jump = autoAdvance_ && deadline < Date::distantFuture();
  }
  if (jump) {
    // Work queued to the caller before the wait has made a descriptor
    // readable: take that first, and jump only when there is none.
    int ready = ::poll(fds, count, 0);
    if (ready != 0) return ready;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (now_ < deadline) now_ = deadline;
    }
    wakeAllWaiters();
    return 0;
  }
  Registration registration(*this, wake);
  if (isRetired()) return 0;
  // Virtual time moves only by advance() and set(), which wake this poll.
  return ::poll(fds, count, now() >= deadline ? 0 : -1);
}

void ManualClock::advance(double seconds) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    now_ = now_.addingTimeInterval(seconds);
  }
  wakeAllWaiters();
}

void ManualClock::set(Date date) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    now_ = date;
  }
  wakeAllWaiters();
}

void ManualClock::setAutoAdvance(bool on) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    autoAdvance_ = on;
  }
  wakeAllWaiters();
}

bool ManualClock::autoAdvance() const {
  std::lock_guard<std::mutex> g(mutex_);
  return autoAdvance_;
}

// ---- the process clock

namespace {
// Never destroyed: threads may still ask for time while the process exits.
struct ClockSlot {
  std::mutex mutex;
  std::shared_ptr<Clock> systemClock = std::make_shared<SystemClock>();
  std::shared_ptr<Clock> current = systemClock;
  std::vector<std::shared_ptr<Clock>> retired;  // keeps currentClock() references valid
};
ClockSlot& slot() {
  static ClockSlot* s = new ClockSlot;
  return *s;
}
}  // namespace

std::shared_ptr<Clock> currentClockPtr() {
  std::lock_guard<std::mutex> g(slot().mutex);
  return slot().current;
}

Clock& currentClock() {
  std::lock_guard<std::mutex> g(slot().mutex);
  return *slot().current;
}

void setCurrentClock(std::shared_ptr<Clock> clock) {
  std::shared_ptr<Clock> old;
  {
    std::lock_guard<std::mutex> g(slot().mutex);
    old = slot().current;
    slot().current = clock ? std::move(clock) : slot().systemClock;
    slot().current->reinstate();
    if (old != slot().systemClock) {
      bool known = false;
      for (auto& c : slot().retired) known = known || c == old;
      if (!known) slot().retired.push_back(old);
    }
  }
  if (old && old != slot().systemClock) old->retire();
}

}  // namespace foundation
