// Run loops: per-thread loops, their mode tables, performs and the run passes.
#include "foundation/run_loop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>

#include "foundation/clock.h"
#include "foundation/detail/run_loop_private.h"
#include "foundation/port.h"
#include "foundation/release_pool.h"
#include "foundation/run_loop_source.h"
#include "foundation/thread.h"
#include "foundation/timer.h"

namespace foundation {

const std::string kDefaultRunLoopMode = "default";
const std::string kEventTrackingRunLoopMode = "event-tracking";
const std::string kModalPanelRunLoopMode = "modal-panel";
const std::string kCommonRunLoopModes = "common-modes";

namespace detail {
std::mutex& runLoopMutex() {
  static std::mutex* m = new std::mutex;  // never destroyed: threads may run during exit
  return *m;
}
std::uint64_t nextRunLoopSequence() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
void reportCallbackException(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: exception in callback: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown exception in callback\n", where);
  }
}
}  // namespace detail

struct RunLoop::Item {
  std::shared_ptr<void> object;  // a Timer or a RunLoopSource
  std::set<std::string> modes;
  bool common = false;
};

struct RunLoop::PendingPerform {
  std::function<void()> fn;
  std::set<std::string> modes;
  bool common = false;
  bool done = false;
  bool dropped = false;
  std::condition_variable finished;  // for performAndWait
};

struct RunLoopAccess {
  static void threadEnded(RunLoop& loop) { loop.threadEnded(); }
};

namespace {

using detail::Garbage;

Timer* timerOf(const std::shared_ptr<void>& p) { return static_cast<Timer*>(p.get()); }
RunLoopSource* sourceOf(const std::shared_ptr<void>& p) { return static_cast<RunLoopSource*>(p.get()); }

// The calling thread's run loop; ending the thread ends it.
struct LoopHolder {
  std::shared_ptr<RunLoop> loop;
  ~LoopHolder() {
    if (loop && !loop->isMain()) RunLoopAccess::threadEnded(*loop);
  }
};
thread_local LoopHolder tlsLoop;

// Runs one callback without the lock and reports what it throws.
template <class F>
void callUnlocked(std::unique_lock<std::mutex>& lock, F&& f) {
  lock.unlock();
  try {
    f();
  } catch (...) {
    detail::reportCallbackException("RunLoop");
  }
  lock.lock();
}

void emptyGarbage(std::unique_lock<std::mutex>& lock, Garbage& garbage) {
  if (garbage.objects.empty() && garbage.functions.empty()) return;
  Garbage g = std::move(garbage);
  garbage = Garbage{};
  lock.unlock();
  g = Garbage{};
  lock.lock();
}

}  // namespace

void detail::endCurrentThreadRunLoop() {
  if (tlsLoop.loop && !tlsLoop.loop->isMain()) RunLoopAccess::threadEnded(*tlsLoop.loop);
}

// ---- PerformHandle

void PerformHandle::cancel() {
  if (auto t = timer_.lock()) t->invalidate();
}

bool PerformHandle::isPending() const {
  auto t = timer_.lock();
  return t && t->isValid();
}

// ---- making and finding run loops

RunLoop::RunLoop(bool isMain) : isMain_(isMain), owner_(std::this_thread::get_id()) {
  commonModes_ = {kDefaultRunLoopMode, kEventTrackingRunLoopMode, kModalPanelRunLoopMode};
}

RunLoop::~RunLoop() {
  Garbage garbage;
  {
    std::lock_guard<std::mutex> g(detail::runLoopMutex());
    for (auto& item : timers_) {
      timerOf(item.object)->loop_ = nullptr;
      garbage.objects.push_back(std::move(item.object));
    }
    for (auto& item : sources_) {
      auto& loops = sourceOf(item.object)->loops_;
      loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
      garbage.objects.push_back(std::move(item.object));
    }
    timers_.clear();
    sources_.clear();
  }
}

std::shared_ptr<RunLoop> RunLoop::main() {
  static std::shared_ptr<RunLoop>* loop = new std::shared_ptr<RunLoop>(new RunLoop(true));
  return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  if (!tlsLoop.loop) {
    if (isMainThread()) {
      tlsLoop.loop = main();
    } else {
      tlsLoop.loop.reset(new RunLoop(false));
    }
  }
  return tlsLoop.loop;
}

bool RunLoop::ownedByCurrentThread() const {
  return isMain_ ? isMainThread() : owner_ == std::this_thread::get_id();
}

bool RunLoop::isCurrent() const { return ownedByCurrentThread(); }

bool RunLoop::hasEnded() const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return ended_;
}

void RunLoop::threadEnded() {
  Garbage garbage;
  std::vector<std::shared_ptr<PendingPerform>> dropped;
  {
    std::lock_guard<std::mutex> g(detail::runLoopMutex());
    if (ended_) return;
    ended_ = true;
    for (auto& item : timers_) {
      timerOf(item.object)->loop_ = nullptr;
      garbage.objects.push_back(std::move(item.object));
    }
    for (auto& item : sources_) {
      auto& loops = sourceOf(item.object)->loops_;
      loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
      garbage.objects.push_back(std::move(item.object));
    }
    timers_.clear();
    sources_.clear();
    dropped.swap(performs_);
    for (auto& p : dropped) {
      p->dropped = true;
      garbage.functions.push_back(std::move(p->fn));
      p->finished.notify_all();
    }
  }
}

// ---- modes

void RunLoop::addCommonMode(const std::string& mode) {
  if (mode.empty() || mode == kCommonRunLoopModes) return;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  commonModes_.insert(mode);
  wakeLocked();
}

std::vector<std::string> RunLoop::commonModes() const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return {commonModes_.begin(), commonModes_.end()};
}

std::string RunLoop::currentMode() const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return modeStack_.empty() ? std::string() : modeStack_.back();
}

bool RunLoop::inMode(const Item& item, const std::string& mode) const {
  return item.modes.count(mode) != 0 || (item.common && commonModes_.count(mode) != 0);
}

void RunLoop::addItem(std::vector<Item>& items, const std::shared_ptr<void>& object, const std::string& mode) {
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.object == object; });
  if (it == items.end()) {
    items.push_back(Item{object, {}, false});
    it = items.end() - 1;
  }
  if (mode == kCommonRunLoopModes) {
    it->common = true;
  } else {
    it->modes.insert(mode);
  }
}

bool RunLoop::removeModeFromItem(std::vector<Item>& items, const void* object, const std::string& mode) {
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.object.get() == object; });
  if (it == items.end()) return false;
  if (mode == kCommonRunLoopModes) {
    it->common = false;
  } else {
    it->modes.erase(mode);
  }
  return it->modes.empty() && !it->common;
}

bool RunLoop::containsItem(const std::vector<Item>& items, const void* object, const std::string& mode) const {
  for (auto& i : items) {
    if (i.object.get() != object) continue;
    return mode == kCommonRunLoopModes ? i.common : inMode(i, mode);
  }
  return false;
}

// ---- timers

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
  if (!timer || mode.empty()) return;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  if (ended_ || !timer->valid_ || (timer->loop_ && timer->loop_ != this)) return;
  addItem(timers_, timer, mode);
  timer->loop_ = this;
  wakeLocked();
}

void RunLoop::removeTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
  if (!timer) return;
  Garbage garbage;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  if (removeModeFromItem(timers_, timer.get(), mode)) removeTimerLocked(timer.get(), garbage);
}

bool RunLoop::containsTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return timer && containsItem(timers_, timer.get(), mode);
}

void RunLoop::removeTimerLocked(const Timer* timer, Garbage& garbage) {
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Item& i) { return i.object.get() == timer; });
  if (it == timers_.end()) return;
  timerOf(it->object)->loop_ = nullptr;
  garbage.objects.push_back(std::move(it->object));
  timers_.erase(it);
}

Date RunLoop::nextTimerDate(const std::string& mode) const {
  Date next = Date::distantFuture();
  for (auto& item : timers_) {
    Timer* t = timerOf(item.object);
    if (!t->firing_ && inMode(item, mode) && t->fireDate_ < next) next = t->fireDate_;
  }
  return next;
}

// ---- sources and ports

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) {
  if (!source || mode.empty()) return;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  if (ended_ || !source->valid_) return;
  addItem(sources_, source, mode);
  auto& loops = source->loops_;
  if (std::find(loops.begin(), loops.end(), this) == loops.end()) loops.push_back(this);
  wakeLocked();
}

void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) {
  if (!source) return;
  Garbage garbage;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  if (removeModeFromItem(sources_, source.get(), mode)) removeSourceLocked(source.get(), garbage);
}

bool RunLoop::containsSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return source && containsItem(sources_, source.get(), mode);
}

void RunLoop::removeSourceLocked(const RunLoopSource* source, Garbage& garbage) {
  auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Item& i) { return i.object.get() == source; });
  if (it == sources_.end()) return;
  auto& loops = sourceOf(it->object)->loops_;
  loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
  garbage.objects.push_back(std::move(it->object));
  sources_.erase(it);
}

void RunLoop::addPort(const std::shared_ptr<Port>& port, const std::string& mode) {
  if (port) addSource(port->source(), mode);
}

void RunLoop::removePort(const std::shared_ptr<Port>& port, const std::string& mode) {
  if (port) removeSource(port->source(), mode);
}

// ---- waking and stopping

void RunLoop::wakeLocked() {
  wakePending_ = true;
  wake_.notify_all();
}

void RunLoop::wakeUp() {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  wakeLocked();
}

void RunLoop::stop() {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  stopRequested_ = true;
  wakeLocked();
}

// ---- performs

namespace {
void setModes(std::set<std::string>& modes, bool& common, const RunLoopModes& list) {
  for (auto& m : list) {
    if (m == kCommonRunLoopModes) {
      common = true;
    } else if (!m.empty()) {
      modes.insert(m);
    }
  }
}
}  // namespace

bool RunLoop::perform(std::function<void()> fn, RunLoopModes modes) {
  if (!fn) return false;
  auto p = std::make_shared<PendingPerform>();
  p->fn = std::move(fn);
  setModes(p->modes, p->common, modes);
  {
    std::lock_guard<std::mutex> g(detail::runLoopMutex());
    if (!ended_) {
      performs_.push_back(p);
      wakeLocked();
      return true;
    }
  }
  return false;  // p and its function are destroyed here, without the lock
}

bool RunLoop::performAndWait(std::function<void()> fn, RunLoopModes modes) {
  if (!fn) return false;
  if (ownedByCurrentThread()) {
    fn();
    return true;
  }
  auto p = std::make_shared<PendingPerform>();
  p->fn = std::move(fn);
  setModes(p->modes, p->common, modes);
  std::unique_lock<std::mutex> lock(detail::runLoopMutex());
  if (ended_) {
    lock.unlock();
    return false;
  }
  performs_.push_back(p);
  wakeLocked();
  while (!p->done && !p->dropped) currentClockPtr()->waitUntil(p->finished, lock, Date::distantFuture());
  return p->done;
}

bool RunLoop::performReady(const std::string& mode) const {
  for (auto& p : performs_) {
    if (p->modes.count(mode) || (p->common && commonModes_.count(mode))) return true;
  }
  return false;
}

bool RunLoop::runPerforms(std::unique_lock<std::mutex>& lock, const std::string& mode, bool justOne) {
  std::vector<std::shared_ptr<PendingPerform>> batch;
  for (auto it = performs_.begin(); it != performs_.end();) {
    auto& p = *it;
    if (p->modes.count(mode) || (p->common && commonModes_.count(mode))) {
      batch.push_back(std::move(p));
      it = performs_.erase(it);
      if (justOne) break;
    } else {
      ++it;
    }
  }
  for (auto& p : batch) {
    callUnlocked(lock, [&] {
      auto fn = std::move(p->fn);
      p->fn = nullptr;
      fn();
    });
    p->done = true;
    p->finished.notify_all();
  }
  return !batch.empty();
}

PerformHandle RunLoop::performAfterDelay(double seconds, std::function<void()> fn, RunLoopModes modes) {
  return performAfterDelay(nullptr, std::string(), seconds, std::move(fn), std::move(modes));
}

PerformHandle RunLoop::performAfterDelay(const void* target, std::string name, double seconds,
                                         std::function<void()> fn, RunLoopModes modes) {
  if (!fn) return PerformHandle();
  auto timer = Timer::create(currentClock().now().addingTimeInterval(seconds), 0, false,
                             [fn = std::move(fn)](Timer&) { fn(); });
  timer->performTarget_ = target;
  timer->performName_ = std::move(name);
  for (auto& m : modes) addTimer(timer, m);
  bool added;
  {
    std::lock_guard<std::mutex> g(detail::runLoopMutex());
    added = timer->loop_ == this;
  }
  if (!added) {
    timer->invalidate();
    return PerformHandle();
  }
  return PerformHandle(timer);
}

std::size_t RunLoop::cancelPerformsLocked(const void* target, const std::string_view* name, Garbage& garbage) {
  std::vector<Timer*> matching;
  for (auto& item : timers_) {
    Timer* t = timerOf(item.object);
    if (t->performTarget_ == target && target != nullptr && (!name || t->performName_ == *name)) {
      matching.push_back(t);
    }
  }
  for (Timer* t : matching) {
    t->valid_ = false;
    if (t->callback_) garbage.objects.push_back(std::move(t->callback_));
    removeTimerLocked(t, garbage);
  }
  return matching.size();
}

std::size_t RunLoop::cancelPerforms(const void* target) {
  Garbage garbage;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return cancelPerformsLocked(target, nullptr, garbage);
}

std::size_t RunLoop::cancelPerforms(const void* target, std::string_view name) {
  Garbage garbage;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return cancelPerformsLocked(target, &name, garbage);
}

// ---- running

bool RunLoop::sourceReady(const std::string& mode) const {
  for (auto& item : sources_) {
    if (sourceOf(item.object)->signalled_ && inMode(item, mode)) return true;
  }
  return false;
}

bool RunLoop::modeHoldsWork(const std::string& mode) const {
  for (auto& item : timers_) {
    if (inMode(item, mode)) return true;
  }
  for (auto& item : sources_) {
    if (inMode(item, mode)) return true;
  }
  return performReady(mode);
}

void RunLoop::fireTimers(std::unique_lock<std::mutex>& lock, const std::string& mode, Garbage& garbage) {
  Date now = currentClock().now();
  std::vector<std::shared_ptr<Timer>> due;
  for (auto& item : timers_) {
    Timer* t = timerOf(item.object);
    if (!t->firing_ && t->fireDate_ <= now && inMode(item, mode)) {
      due.push_back(std::static_pointer_cast<Timer>(item.object));
    }
  }
  std::sort(due.begin(), due.end(), [](const std::shared_ptr<Timer>& a, const std::shared_ptr<Timer>& b) {
    return a->fireDate_ != b->fireDate_ ? a->fireDate_ < b->fireDate_ : a->sequence_ < b->sequence_;
  });
  for (auto& t : due) {
    // An earlier callback of this pass may have moved, removed or ended it.
    if (!t->valid_ || t->loop_ != this || t->firing_ || t->fireDate_ > now || !containsItem(timers_, t.get(), mode)) {
      continue;
    }
    t->firing_ = true;
    if (t->repeats_) {
      double interval = t->interval_ > 0 ? t->interval_ : 0.0001;
      Date next = t->fireDate_.addingTimeInterval(interval);
      if (next <= now) {
        double periods = std::floor(now.timeIntervalSince(t->fireDate_) / interval) + 1;
        next = t->fireDate_.addingTimeInterval(periods * interval);
        if (next <= now) next = now.addingTimeInterval(interval);
      }
      t->fireDate_ = next;
    }
    auto callback = t->callback_;
    callUnlocked(lock, [&] {
      (*callback)(*t);
      callback.reset();
    });
    t->firing_ = false;
    if (!t->repeats_ && t->valid_) {
      t->valid_ = false;
      if (t->callback_) garbage.objects.push_back(std::move(t->callback_));
      if (t->loop_) t->loop_->removeTimerLocked(t.get(), garbage);
    }
  }
  for (auto& t : due) garbage.objects.push_back(std::move(t));
}

bool RunLoop::runSources(std::unique_lock<std::mutex>& lock, const std::string& mode, bool justOne,
                         Garbage& garbage) {
  std::vector<std::shared_ptr<RunLoopSource>> ready;
  for (auto& item : sources_) {
    if (sourceOf(item.object)->signalled_ && inMode(item, mode)) {
      ready.push_back(std::static_pointer_cast<RunLoopSource>(item.object));
    }
  }
  std::sort(ready.begin(), ready.end(), [](const auto& a, const auto& b) {
    return a->order_ != b->order_ ? a->order_ < b->order_ : a->sequence_ < b->sequence_;
  });
  bool handled = false;
  for (auto& s : ready) {
    if (!s->signalled_ || !s->valid_ || !containsItem(sources_, s.get(), mode)) continue;
    s->signalled_ = false;
    auto perform = s->perform_;
    callUnlocked(lock, [&] {
      (*perform)();
      perform.reset();
    });
    handled = true;
    if (justOne) break;
  }
  for (auto& s : ready) garbage.objects.push_back(std::move(s));
  return handled;
}

RunResult RunLoop::runMode(const std::string& mode, Date beforeDate, bool returnAfterSourceHandled) {
  if (mode.empty() || mode == kCommonRunLoopModes || !ownedByCurrentThread()) return RunResult::Finished;
  auto self = shared_from_this();
  Garbage garbage;
  std::unique_lock<std::mutex> lock(detail::runLoopMutex());
  if (ended_) return RunResult::Finished;
  if (stopRequested_) {
    stopRequested_ = false;
    return RunResult::Stopped;
  }
  if (!modeHoldsWork(mode)) return RunResult::Finished;
  modeStack_.push_back(mode);
  RunResult result;
  for (;;) {
    // What the pass's callbacks autorelease is released at its end, without
    // the run-loop lock (releasing may run any code).
    ReleasePool pool;
    wakePending_ = false;
    bool handled = runPerforms(lock, mode, returnAfterSourceHandled);
    if (!(handled && returnAfterSourceHandled)) {
      fireTimers(lock, mode, garbage);
      handled = runSources(lock, mode, returnAfterSourceHandled, garbage) || handled;
    }
    emptyGarbage(lock, garbage);
    if (!pool.isEmpty()) {
      lock.unlock();
      pool.drain();
      lock.lock();
    }
    if (handled && returnAfterSourceHandled) {
      result = RunResult::HandledSource;
      break;
    }
    if (stopRequested_) {
      stopRequested_ = false;
      result = RunResult::Stopped;
      break;
    }
    auto clock = currentClockPtr();
    Date now = clock->now();
    if (now >= beforeDate) {
      result = RunResult::TimedOut;
      break;
    }
    if (!modeHoldsWork(mode)) {
      result = RunResult::Finished;
      break;
    }
    if (wakePending_ || performReady(mode) || sourceReady(mode)) continue;
    Date wake = std::min(beforeDate, nextTimerDate(mode));
    if (wake <= now) continue;
    // Nothing is ready, and everything that could make something ready takes
    // this lock first: the wait (or a manual clock's jump) loses no work.
    clock->waitUntil(wake_, lock, wake);
  }
  modeStack_.pop_back();
  lock.unlock();
  return result;
}

RunResult RunLoop::run() { return runMode(kDefaultRunLoopMode, Date::distantFuture()); }

RunResult RunLoop::runUntil(Date date) { return runMode(kDefaultRunLoopMode, date); }

}  // namespace foundation
