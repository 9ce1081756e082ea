// The scheduler thread of timed dispatch work (after() and timer sources).
#include <cstdio>
#include <exception>
#include <thread>

#include "foundation/clock.h"
#include "foundation/detail/dispatch_private.h"
#include "foundation/detail/run_loop_private.h"
#include "foundation/thread.h"

namespace foundation::detail {

DispatchScheduler& DispatchScheduler::shared() {
  static DispatchScheduler* scheduler = new DispatchScheduler;  // never destroyed: its thread runs until exit
  return *scheduler;
}

std::uint64_t DispatchScheduler::schedule(Date when, std::function<void()> action) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!started_) {
    started_ = true;
    std::thread([this] { run(); }).detach();
  }
  std::uint64_t id = nextId_++;
  actions_.emplace(std::make_pair(when, id), std::move(action));
  dates_.emplace(id, when);
  changed_.notify_all();
  return id;
}

void DispatchScheduler::cancel(std::uint64_t id) {
  std::function<void()> dropped;  // destroyed after the lock is released
  std::lock_guard<std::mutex> g(mutex_);
  auto d = dates_.find(id);
  if (d == dates_.end()) return;
  auto a = actions_.find(std::make_pair(d->second, id));
  if (a != actions_.end()) {
    dropped = std::move(a->second);
    actions_.erase(a);
  }
  dates_.erase(d);
}

void DispatchScheduler::run() {
  setCurrentThreadName("dispatch-scheduler");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto clock = currentClockPtr();
    if (actions_.empty()) {
      clock->waitUntil(changed_, lock, Date::distantFuture());
      continue;
    }
    auto first = actions_.begin();
    Date when = first->first.first;
    if (when <= clock->now()) {
      auto action = std::move(first->second);
      dates_.erase(first->first.second);
      actions_.erase(first);
      lock.unlock();
      try {
        action();
      } catch (...) {
        reportCallbackException("DispatchScheduler");
      }
      action = nullptr;
      lock.lock();
      continue;
    }
    // Everything that adds an action takes this lock first, so a manual
    // clock's jump to `when` passes no action scheduled before the wait.
    clock->waitUntil(changed_, lock, when);
  }
}

}  // namespace foundation::detail
