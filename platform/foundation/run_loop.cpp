// Run loops: per-thread loops, their mode tables, performs, the run passes
// and the wait in poll(2).
#include "foundation/run_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/clock.h"
#include "foundation/detail/run_loop_private.h"
#include "foundation/port.h"
#include "foundation/release_pool.h"
#include "foundation/run_loop_observer.h"
#include "foundation/run_loop_source.h"
#include "foundation/thread.h"
#include "foundation/timer.h"

namespace foundation {

// Runs timers, sources, observers and queued functions on the thread that owns a loop, and sleeps
// in poll between passes. Other threads change the tables under mutex_ and then write an eventfd,
// which ends the sleep so that runMode() looks again. A pass runs performs, then timers, then
// sources, and wait() blocks only if none is ready. Callbacks run with the mutex released, so each
// step works from a snapshot and checks every item again. An item's mutex is taken after the
// loop's, and what is removed collects in a Garbage to be destroyed outside the lock.
const std::string kDefaultRunLoopMode = "default";
const std::string kEventTrackingRunLoopMode = "event-tracking";
const std::string kModalPanelRunLoopMode = "modal-panel";
const std::string kCommonRunLoopModes = "common-modes";

namespace detail {
std::uint64_t nextRunLoopSequence() {
  // The counter guards no other data, so relaxed ordering is enough to hand out distinct numbers,
  // starting at 1.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
void reportCallbackException(const char* where) {
  try {
    // Rethrows the exception being handled to learn its type, so this may be called only from
    // inside a catch block; elsewhere the bare throw would end the program.
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: exception in callback: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown exception in callback\n", where);
  }
}
}  // namespace detail

// One entry of timers_, sources_ or observers_. The type behind the void pointer is known only
// from the table that holds the entry.
struct RunLoop::Item {
  std::shared_ptr<void> object;  // a Timer, RunLoopSource or RunLoopObserver
  std::set<std::string> modes;
  // Kept apart from modes because the set of common modes can grow later, and an item added as
  // common must follow it.
  bool common = false;
};

// A function queued for the loop's thread, shared between the queue and a thread that may be
// waiting for it. After queueing, its flags change under the loop's mutex.
struct RunLoop::PendingPerform {
  std::function<void()> fn;
  std::set<std::string> modes;
  bool common = false;
  bool done = false;
  // Set when the thread ended before the function could run, so that a waiter stops waiting and
  // reports false.
  bool dropped = false;
  std::condition_variable finished;  // for performAndWait
};

// What one wait polls: the eventfd first, then the descriptor sources.
struct RunLoop::PollSet {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<RunLoopSource>> sources;  // of fds[1...]
};

struct RunLoopAccess {
  static void threadEnded(RunLoop& loop) { loop.threadEnded(); }
};

namespace {

using detail::Garbage;

// These casts hold because addTimer(), addSource() and addObserver() each fill their own table
// with one type. Using one on an entry of another table would be undefined behaviour.
Timer* timerOf(const std::shared_ptr<void>& p) { return static_cast<Timer*>(p.get()); }
RunLoopSource* sourceOf(const std::shared_ptr<void>& p) { return static_cast<RunLoopSource*>(p.get()); }
RunLoopObserver* observerOf(const std::shared_ptr<void>& p) { return static_cast<RunLoopObserver*>(p.get()); }

// The calling thread's run loop; ending the thread ends it.
struct LoopHolder {
  std::shared_ptr<RunLoop> loop;
  ~LoopHolder() {
    // Others may still hold the loop after its thread is gone, so it is marked as ended rather
    // than just let go. The main loop is left out, as it lasts as long as the process.
    if (loop && !loop->isMain()) RunLoopAccess::threadEnded(*loop);
  }
};
thread_local LoopHolder tlsLoop;

// Runs one callback without the lock and reports what it throws.
template <class F>
void callUnlocked(std::unique_lock<std::mutex>& lock, F&& f) {
  // While the lock is open any thread, or the callback itself, may change the tables, so iterators
  // and references into them do not survive this call.
  lock.unlock();
  try {
    f();
  } catch (...) {
    detail::reportCallbackException("RunLoop");
  }
  // Reached after an exception too, so callers can rely on holding the lock again.
  lock.lock();
}

void emptyGarbage(std::unique_lock<std::mutex>& lock, Garbage& garbage) {
  if (garbage.objects.empty() && garbage.functions.empty()) return;
  // Destroying these objects may run destructors that call back into the loop and need its mutex.
  // They are moved to a local first, so the caller's Garbage is already empty and usable when the
  // lock opens.
  Garbage g = std::move(garbage);
  garbage = Garbage{};
  lock.unlock();
  g = Garbage{};
  lock.lock();
}

short pollEventsOf(DescriptorEvents events) {
  short e = 0;
  if (hasEvent(events, DescriptorEvents::Readable)) e |= POLLIN;
  if (hasEvent(events, DescriptorEvents::Writable)) e |= POLLOUT;
  return e;
}

// What poll found, as the events a descriptor source reports. A hang-up is
// readable for a reader (the read returns end of file at once).
DescriptorEvents foundEventsOf(short revents, DescriptorEvents asked) {
  DescriptorEvents found = DescriptorEvents::None;
  bool hangup = (revents & POLLHUP) != 0;
  // For a descriptor asked for Readable, POLLHUP alone gives Readable and Error. For one asked
  // only for Writable it gives just Error.
  if ((revents & (POLLIN | POLLPRI)) || (hangup && hasEvent(asked, DescriptorEvents::Readable)))
    found = found | DescriptorEvents::Readable;
  if (revents & POLLOUT) found = found | DescriptorEvents::Writable;
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) found = found | DescriptorEvents::Error;
  // Error gets through even when it was not asked for, as poll reports it regardless of the
  // requested events.
  return found & (asked | DescriptorEvents::Error);
}

}  // namespace

void detail::endCurrentThreadRunLoop() {
  // Ends the loop before the thread-local holder is destroyed. The holder's own later call then
  // finds ended_ set and does nothing. A thread that never asked for its loop has none to end.
  if (tlsLoop.loop && !tlsLoop.loop->isMain()) RunLoopAccess::threadEnded(*tlsLoop.loop);
}

// ---- PerformHandle

void PerformHandle::cancel() {
  // The handle holds the timer weakly, so cancelling after the perform has run and its timer is
  // gone has no effect.
  if (auto t = timer_.lock()) t->invalidate();
}

bool PerformHandle::isPending() const {
  auto t = timer_.lock();
  return t && t->isValid();
}

// ---- making and finding run loops

RunLoop::RunLoop(bool isMain)
    : isMain_(isMain), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), owner_(std::this_thread::get_id()) {
  // The loop still works without an eventfd: wake() does nothing and wait() polls in short slices
  // instead.
  if (wakeFd_ < 0) {
    std::fprintf(stderr, "RunLoop: no eventfd (%s); waits are limited to 10 ms\n", std::strerror(errno));
  }
  commonModes_ = {kDefaultRunLoopMode, kEventTrackingRunLoopMode, kModalPanelRunLoopMode};
}

RunLoop::~RunLoop() {
  Garbage garbage;
  {
    // The items go into a Garbage declared outside this block, so they are destroyed after the
    // mutex is released.
    std::lock_guard<std::mutex> g(mutex_);
    releaseItemsLocked(garbage);
  }
  // No item refers to the loop any more, so nobody writes the eventfd.
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::shared_ptr<RunLoop> RunLoop::main() {
  // The pointer is deliberately never deleted, so the main loop stays usable while other static
  // objects are destroyed at exit.
  static std::shared_ptr<RunLoop>* loop = new std::shared_ptr<RunLoop>(new RunLoop(true));
  return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  // A thread's loop is made the first time it asks for one, and later calls return the same loop.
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
  // main() may first be called from another thread, which would then be recorded in owner_. The
  // main loop is therefore checked against the main thread itself, not that id.
  return isMain_ ? isMainThread() : owner_ == std::this_thread::get_id();
}

bool RunLoop::isCurrent() const { return ownedByCurrentThread(); }

bool RunLoop::hasEnded() const {
  std::lock_guard<std::mutex> g(mutex_);
  return ended_;
}

void RunLoop::releaseItemsLocked(Garbage& garbage) {
  for (auto& item : timers_) {
    Timer* t = timerOf(item.object);
    std::lock_guard<std::mutex> g(t->mutex_);
    // Only a link to this loop is cleared, as a timer may have been moved to another one.
    if (t->loop_ == this) t->loop_ = nullptr;
    garbage.objects.push_back(std::move(item.object));
  }
  for (auto& item : sources_) {
    RunLoopSource* s = sourceOf(item.object);
    std::lock_guard<std::mutex> g(s->mutex_);
    // A source without a descriptor can be in several loops, so only this one is struck from its
    // list.
    std::erase(s->loops_, this);
    s->ready_ = DescriptorEvents::None;
    garbage.objects.push_back(std::move(item.object));
  }
  for (auto& item : observers_) {
    RunLoopObserver* o = observerOf(item.object);
    std::lock_guard<std::mutex> g(o->mutex_);
    if (o->loop_ == this) o->loop_ = nullptr;
    garbage.objects.push_back(std::move(item.object));
  }
  timers_.clear();
  sources_.clear();
  observers_.clear();
}

void RunLoop::threadEnded() {
  Garbage garbage;
  std::vector<std::shared_ptr<PendingPerform>> dropped;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Makes a second call harmless, and ended_ makes later attempts to add or queue anything fail.
    if (ended_) return;
    ended_ = true;
    releaseItemsLocked(garbage);
    dropped.swap(performs_);
    for (auto& p : dropped) {
      p->dropped = true;
      // The function is moved out so that its captures are destroyed after the lock is released,
      // even if a waiter still holds the perform.
      garbage.functions.push_back(std::move(p->fn));
      p->finished.notify_all();
    }
  }
}

// ---- modes

void RunLoop::addCommonMode(const std::string& mode) {
  if (mode.empty() || mode == kCommonRunLoopModes) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    commonModes_.insert(mode);
  }
  // Items added as common may now belong to the mode the loop is waiting in, so it has to work out
  // its wait again.
  wake();
}

std::vector<std::string> RunLoop::commonModes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return {commonModes_.begin(), commonModes_.end()};
}

std::string RunLoop::currentMode() const {
  std::lock_guard<std::mutex> g(mutex_);
  // Runs can nest, since a callback may call runMode(). The innermost mode is the last one, and
  // the string is empty when the loop is not running.
  return modeStack_.empty() ? std::string() : modeStack_.back();
}

bool RunLoop::inMode(const Item& item, const std::string& mode) const {
  // With "default" among the common modes, a common item with no modes of its own still runs in
  // "default".
  return item.modes.count(mode) != 0 || (item.common && commonModes_.count(mode) != 0);
}

void RunLoop::addItem(std::vector<Item>& items, const std::shared_ptr<void>& object, const std::string& mode) {
  // Adding the same object twice keeps one entry and only widens its modes, so it is not called
  // twice in a pass.
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.object == object; });
  if (it == items.end()) {
    items.push_back(Item{object, {}, false});
    // push_back may have moved the storage, so the iterator is taken afresh.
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
  // True means that no mode is left and the caller must take the item out. An item added both as
  // common and in "default" gives false when "default" is removed, and goes on running there
  // through its common flag. An unknown object also gives false, so nothing is removed.
  return it->modes.empty() && !it->common;
}

bool RunLoop::containsItem(const std::vector<Item>& items, const void* object, const std::string& mode) const {
  for (auto& i : items) {
    if (i.object.get() != object) continue;
    // Asked about the common modes, this tells whether the item was added as common, not whether
    // it is in each of those modes by name.
    return mode == kCommonRunLoopModes ? i.common : inMode(i, mode);
  }
  return false;
}

// ---- timers

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
  if (!timer || mode.empty()) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (ended_) return;
    std::lock_guard<std::mutex> t(timer->mutex_);
    // An invalidated timer or one held by another loop is turned away silently. Adding it again to
    // this loop is allowed and gives it one more mode.
    if (!timer->valid_ || (timer->loop_ && timer->loop_ != this)) return;
    addItem(timers_, timer, mode);
    timer->loop_ = this;
  }
  wake();
}

void RunLoop::removeTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
  if (!timer) return;
  // Declared before the lock guard and so destroyed after it: if this was the timer's last
  // reference, its destructor runs with the mutex free.
  Garbage garbage;
  std::lock_guard<std::mutex> g(mutex_);
  if (removeModeFromItem(timers_, timer.get(), mode)) removeTimerLocked(timer.get(), garbage);
}

bool RunLoop::containsTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) const {
  std::lock_guard<std::mutex> g(mutex_);
  return timer && containsItem(timers_, timer.get(), mode);
}

void RunLoop::removeTimerLocked(const Timer* timer, Garbage& garbage) {
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Item& i) { return i.object.get() == timer; });
  // Removing a timer that is no longer in the table does nothing, so a callback and the firing
  // code may both try.
  if (it == timers_.end()) return;
  {
    Timer* t = timerOf(it->object);
    std::lock_guard<std::mutex> g(t->mutex_);
    if (t->loop_ == this) t->loop_ = nullptr;
  }
  garbage.objects.push_back(std::move(it->object));
  timers_.erase(it);
}

void RunLoop::detachTimer(const Timer* timer) {
  Garbage garbage;
  std::lock_guard<std::mutex> g(mutex_);
  removeTimerLocked(timer, garbage);
}

Date RunLoop::nextTimerDate(const std::string& mode) const {
  // Stays in the distant future when no timer of the mode is due, so the caller's own limit
  // decides the wait.
  Date next = Date::distantFuture();
  for (auto& item : timers_) {
    if (!inMode(item, mode)) continue;
    Timer* t = timerOf(item.object);
    std::lock_guard<std::mutex> g(t->mutex_);
    // A timer whose callback is running is passed over, or a nested run would keep waking for a
    // date it may not fire.
    if (!t->firing_ && t->valid_ && t->fireDate_ < next) next = t->fireDate_;
  }
  return next;
}

// ---- sources and ports

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) {
  if (!source || mode.empty()) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (ended_) return;
    std::lock_guard<std::mutex> s(source->mutex_);
    if (!source->valid_) return;
    // A source without a descriptor may join several loops. The list keeps each loop once, however
    // many modes the source has there.
    auto& loops = source->loops_;
    bool held = std::find(loops.begin(), loops.end(), this) != loops.end();
    // A descriptor is watched by one loop only.
    if (!held && source->fd_ >= 0 && !loops.empty()) return;
    addItem(sources_, source, mode);
    if (!held) loops.push_back(this);
  }
  wake();
}

void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) {
  if (!source) return;
  Garbage garbage;
  std::lock_guard<std::mutex> g(mutex_);
  if (removeModeFromItem(sources_, source.get(), mode)) removeSourceLocked(source.get(), garbage);
}

bool RunLoop::containsSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) const {
  std::lock_guard<std::mutex> g(mutex_);
  return source && containsItem(sources_, source.get(), mode);
}

void RunLoop::removeSourceLocked(const RunLoopSource* source, Garbage& garbage) {
  auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Item& i) { return i.object.get() == source; });
  if (it == sources_.end()) return;
  {
    RunLoopSource* s = sourceOf(it->object);
    std::lock_guard<std::mutex> g(s->mutex_);
    std::erase(s->loops_, this);
    // Readiness found by an earlier poll is dropped, so it is not reported if the source is added
    // again later.
    s->ready_ = DescriptorEvents::None;
  }
  garbage.objects.push_back(std::move(it->object));
  sources_.erase(it);
}

void RunLoop::detachSource(const RunLoopSource* source) {
  Garbage garbage;
  std::lock_guard<std::mutex> g(mutex_);
  removeSourceLocked(source, garbage);
}

void RunLoop::addPort(const std::shared_ptr<Port>& port, const std::string& mode) {
  // A port has no table of its own: it is watched through its source, under the same rules.
  if (port) addSource(port->source(), mode);
}

void RunLoop::removePort(const std::shared_ptr<Port>& port, const std::string& mode) {
  if (port) removeSource(port->source(), mode);
}

// ---- observers

void RunLoop::addObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode) {
  if (!observer || mode.empty()) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (ended_) return;
    std::lock_guard<std::mutex> o(observer->mutex_);
    // An observer, like a timer, belongs to one loop at a time, though it may be in several of its
    // modes.
    if (!observer->valid_ || (observer->loop_ && observer->loop_ != this)) return;
    addItem(observers_, observer, mode);
    observer->loop_ = this;
  }
  wake();  // a waiting loop tells it of its next wait
}

void RunLoop::removeObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode) {
  if (!observer) return;
  Garbage garbage;
  std::lock_guard<std::mutex> g(mutex_);
  if (removeModeFromItem(observers_, observer.get(), mode)) removeObserverLocked(observer.get(), garbage);
}

bool RunLoop::containsObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode) const {
  std::lock_guard<std::mutex> g(mutex_);
  return observer && containsItem(observers_, observer.get(), mode);
}

void RunLoop::removeObserverLocked(const RunLoopObserver* observer, Garbage& garbage) {
  auto it = std::find_if(observers_.begin(), observers_.end(),
                         [&](const Item& i) { return i.object.get() == observer; });
  if (it == observers_.end()) return;
  {
    RunLoopObserver* o = observerOf(it->object);
    std::lock_guard<std::mutex> g(o->mutex_);
    if (o->loop_ == this) o->loop_ = nullptr;
  }
  garbage.objects.push_back(std::move(it->object));
  observers_.erase(it);
}

void RunLoop::detachObserver(const RunLoopObserver* observer) {
  Garbage garbage;
  std::lock_guard<std::mutex> g(mutex_);
  removeObserverLocked(observer, garbage);
}

void RunLoop::notifyObservers(std::unique_lock<std::mutex>& lock, const std::string& mode, unsigned activity,
                              Garbage& garbage) {
  if (observers_.empty()) return;
  auto which = static_cast<RunLoopActivity>(activity);
  // The observers are copied out first, since a callback may add or remove entries while the lock
  // is open.
  std::vector<std::shared_ptr<RunLoopObserver>> due;
  for (auto& item : observers_) {
    auto* o = observerOf(item.object);
    if (inMode(item, mode) && hasActivity(o->activities_, which))
      due.push_back(std::static_pointer_cast<RunLoopObserver>(item.object));
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    // Lower order goes first, and equal orders fall back to the sequence number, which keeps the
    // result fixed although std::sort is not stable.
    return a->order_ != b->order_ ? a->order_ < b->order_ : a->sequence_ < b->sequence_;
  });
  for (auto& o : due) {
    // An earlier callback may have removed, invalidated or moved it.
    if (!containsItem(observers_, o.get(), mode)) continue;
    std::shared_ptr<RunLoopObserver::Callback> callback;
    {
      std::lock_guard<std::mutex> g(o->mutex_);
      // firing_ keeps an observer from being entered again when its callback runs the loop itself.
      if (!o->valid_ || o->firing_ || o->loop_ != this) continue;
      o->firing_ = true;
      // A second reference keeps the function alive if the callback invalidates its own observer.
      callback = o->callback_;
    }
    callUnlocked(lock, [&] {
      (*callback)(*o, which);
      callback.reset();
    });
    bool last;
    {
      std::lock_guard<std::mutex> g(o->mutex_);
      o->firing_ = false;
      // A callback that has already invalidated its observer leaves nothing to finish here.
      last = !o->repeats_ && o->valid_;
      if (last) {
        o->valid_ = false;
        garbage.objects.push_back(std::move(o->callback_));
      }
    }
    if (last) removeObserverLocked(o.get(), garbage);
  }
  // These may be the last references to observers removed during the calls, so they are let go
  // later, outside the lock.
  for (auto& o : due) garbage.objects.push_back(std::move(o));
}

// ---- waking and stopping

namespace {
std::atomic<RunLoop::WaitHook> gMainWaitHook{nullptr};
}  // namespace

void RunLoop::setMainThreadWaitHook(WaitHook hook) { gMainWaitHook = hook; }

void RunLoop::wake() const {
  // Without an eventfd there is nothing to write, and the waiting loop finds new work after its
  // short poll.
  if (wakeFd_ < 0) return;
  std::uint64_t one = 1;
  // EAGAIN only when the counter is full, which leaves it readable anyway.
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void RunLoop::drainWakes() const {
  if (wakeFd_ < 0) return;
  std::uint64_t count;
  // One read takes the whole count, so many wakes cost one pass. The descriptor is non-blocking:
  // with no wake pending the read fails with EAGAIN and the loop ends.
  while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void RunLoop::wakeUp() { wake(); }

void RunLoop::stop() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The request stays until a run takes it. If none is active, the next runMode() returns
    // Stopped at once; with nested runs the innermost takes it and the outer ones go on.
    stopRequested_ = true;
  }
  wake();
}

// ---- performs

namespace {
void setModes(std::set<std::string>& modes, bool& common, const RunLoopModes& list) {
  for (auto& m : list) {
    // The common modes set a flag instead of being copied into the list, so a mode made common
    // later also lets the function run.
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
    std::lock_guard<std::mutex> g(mutex_);
    if (!ended_) {
      performs_.push_back(p);
      // Giving up this reference marks success for the check below. On an ended loop p stays set.
      p.reset();
    }
  }
  if (p) return false;  // p and its function are destroyed here, without the lock
  wake();
  return true;
}

bool RunLoop::performAndWait(std::function<void()> fn, RunLoopModes modes) {
  if (!fn) return false;
  // Waiting here for the loop's own thread would never end, so the function runs at once, whatever
  // the modes. What it throws then reaches the caller, while on another thread it is only
  // reported.
  if (ownedByCurrentThread()) {
    fn();
    return true;
  }
  auto p = std::make_shared<PendingPerform>();
  p->fn = std::move(fn);
  setModes(p->modes, p->common, modes);
  std::unique_lock<std::mutex> lock(mutex_);
  if (ended_) {
    lock.unlock();
    return false;
  }
  // Queued under the same lock that the wait below releases, so the completion notice cannot slip
  // in between.
  performs_.push_back(p);
  wake();
  while (!p->done && !p->dropped) currentClockPtr()->waitUntil(p->finished, lock, Date::distantFuture());
  // A function that threw also counts as done. False means that the loop's thread ended first.
  return p->done;
}

bool RunLoop::performReady(const std::string& mode) const {
  for (auto& p : performs_) {
    // The same test as in runPerforms(), so wait() does not sleep over a function that the next
    // pass would take.
    if (p->modes.count(mode) || (p->common && commonModes_.count(mode))) return true;
  }
  return false;
}

bool RunLoop::runPerforms(std::unique_lock<std::mutex>& lock, const std::string& mode, bool justOne) {
  // The batch is taken out before anything runs. A function that queues another, or itself again,
  // therefore has it run in a later pass, and timers and sources get their turn in between.
  std::vector<std::shared_ptr<PendingPerform>> batch;
  for (auto it = performs_.begin(); it != performs_.end();) {
    auto& p = *it;
    if (p->modes.count(mode) || (p->common && commonModes_.count(mode))) {
      batch.push_back(std::move(p));
      it = performs_.erase(it);
      // The others stay queued, in order, for the next call.
      if (justOne) break;
    } else {
      ++it;
    }
  }
  for (auto& p : batch) {
    callUnlocked(lock, [&] {
      // The function is moved to a local so that it and its captures are destroyed without the
      // lock, and before a waiter is told that it is done.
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
  // A delayed perform is a one-shot timer on the current clock, so a delay of zero or less is due
  // at the loop's next pass.
  auto timer = Timer::create(currentClock().now().addingTimeInterval(seconds), 0, false,
                             [fn = std::move(fn)](Timer&) { fn(); });
  // Must be set before addTimer(), as cancelPerformsLocked() reads both without the timer's mutex.
  timer->performTarget_ = target;
  timer->performName_ = std::move(name);
  for (auto& m : modes) addTimer(timer, m);
  bool added;
  {
    std::lock_guard<std::mutex> g(timer->mutex_);
    // addTimer() does not say whether it took the timer. An ended loop, or a list without a usable
    // mode, leaves it with no loop, and the caller gets an empty handle.
    added = timer->loop_ == this;
  }
  if (!added) {
    timer->invalidate();
    return PerformHandle();
  }
  return PerformHandle(timer);
}

std::size_t RunLoop::cancelPerformsLocked(const void* target, const std::string_view* name, Garbage& garbage) {
  // Performs made without a target carry null, so a null target must match none of them rather
  // than all.
  if (target == nullptr) return 0;
  // Gathered first because removal erases from timers_, which would upset the loop above. The
  // plain pointers stay good while the lock is held, since the table owns each timer until its
  // turn.
  std::vector<Timer*> matching;
  for (auto& item : timers_) {
    // The target and name are set before the timer is added, and never change.
    Timer* t = timerOf(item.object);
    // Without a name every perform of the target matches; with one, the text must be equal.
    if (t->performTarget_ == target && (!name || t->performName_ == *name)) matching.push_back(t);
  }
  for (Timer* t : matching) {
    {
      std::lock_guard<std::mutex> g(t->mutex_);
      t->valid_ = false;
      // The function may own captures with destructors of their own, so it too waits for the lock
      // to be released.
      if (t->callback_) garbage.objects.push_back(std::move(t->callback_));
    }
    removeTimerLocked(t, garbage);
  }
  return matching.size();
}

std::size_t RunLoop::cancelPerforms(const void* target) {
  Garbage garbage;
  std::lock_guard<std::mutex> g(mutex_);
  return cancelPerformsLocked(target, nullptr, garbage);
}

std::size_t RunLoop::cancelPerforms(const void* target, std::string_view name) {
  Garbage garbage;
  std::lock_guard<std::mutex> g(mutex_);
  return cancelPerformsLocked(target, &name, garbage);
}

// ---- running

bool RunLoop::sourceReady(const std::string& mode) const {
  for (auto& item : sources_) {
    if (!inMode(item, mode)) continue;
    RunLoopSource* s = sourceOf(item.object);
    std::lock_guard<std::mutex> g(s->mutex_);
    // A source is ready either because it was signalled by hand or because poll found something on
    // its descriptor.
    if (s->valid_ && (s->signalled_ || s->ready_ != DescriptorEvents::None)) return true;
  }
  return false;
}

// Decides whether a run has a reason to go on. Observers do not count, so a mode that holds
// nothing else finishes at once.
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
  // Read once for the whole pass, so a timer that falls due while callbacks run waits for the next
  // pass and cannot hold up the sources.
  Date now = currentClock().now();
  std::vector<std::pair<Date, std::shared_ptr<Timer>>> due;
  for (auto& item : timers_) {
    if (!inMode(item, mode)) continue;
    Timer* t = timerOf(item.object);
    std::lock_guard<std::mutex> g(t->mutex_);
    if (t->valid_ && !t->firing_ && t->fireDate_ <= now)
      due.emplace_back(t->fireDate_, std::static_pointer_cast<Timer>(item.object));
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    // Earlier dates fire first, and equal dates go by sequence number.
    return a.first != b.first ? a.first < b.first : a.second->sequence_ < b.second->sequence_;
  });
  for (auto& entry : due) {
    auto& t = entry.second;
    // An earlier callback of this pass may have moved, removed or ended it.
    if (!containsItem(timers_, t.get(), mode)) continue;
    std::shared_ptr<Timer::Callback> callback;
    {
      std::lock_guard<std::mutex> g(t->mutex_);
      // Looked at again because an earlier callback may have changed it, for example by moving its
      // date past now.
      if (!t->valid_ || t->loop_ != this || t->firing_ || t->fireDate_ > now) continue;
      t->firing_ = true;
      if (t->repeats_) {
        // An interval of zero or less would never move the date forward and would divide by zero
        // below.
        double interval = t->interval_ > 0 ? t->interval_ : 0.0001;
        Date next = t->fireDate_.addingTimeInterval(interval);
        // Missed periods are skipped, not made up, and the original rhythm is kept. With a fire
        // date of 10, an interval of 2 and now at 15, the first guess of 12 has passed; floor(5 /
        // 2) + 1 is 3 periods, so the next date is 16.
        if (next <= now) {
          double periods = std::floor(now.timeIntervalSince(t->fireDate_) / interval) + 1;
          next = t->fireDate_.addingTimeInterval(periods * interval);
          // With large dates and small intervals rounding can still land on or before now, so the
          // date is then counted from now.
          if (next <= now) next = now.addingTimeInterval(interval);
        }
        // Set before the callback runs, so a date that the callback chooses itself is not
        // overwritten.
        t->fireDate_ = next;
      }
      callback = t->callback_;
    }
    callUnlocked(lock, [&] {
      (*callback)(*t);
      callback.reset();
    });
    RunLoop* holder;
    bool finished;
    {
      std::lock_guard<std::mutex> g(t->mutex_);
      t->firing_ = false;
      // Only a one-shot timer that its callback did not invalidate still has to be ended here.
      finished = !t->repeats_ && t->valid_;
      if (finished) {
        t->valid_ = false;
        if (t->callback_) garbage.objects.push_back(std::move(t->callback_));
      }
      // Read after the callback, which may have removed the timer (null) or moved it to another
      // loop.
      holder = t->loop_;
    }
    if (!finished || !holder) continue;
    if (holder == this) {
      removeTimerLocked(t.get(), garbage);
    } else if (auto other = holder->weak_from_this().lock()) {
      // The callback moved it to another loop, whose lock is not taken
      // while holding this one.
      lock.unlock();
      other->detachTimer(t.get());
      other.reset();
      lock.lock();
    }
  }
  for (auto& entry : due) garbage.objects.push_back(std::move(entry.second));
}

bool RunLoop::runSources(std::unique_lock<std::mutex>& lock, const std::string& mode, bool justOne,
                         Garbage& garbage) {
  std::vector<std::shared_ptr<RunLoopSource>> ready;
  for (auto& item : sources_) {
    if (!inMode(item, mode)) continue;
    RunLoopSource* s = sourceOf(item.object);
    std::lock_guard<std::mutex> g(s->mutex_);
    if (s->valid_ && (s->signalled_ || s->ready_ != DescriptorEvents::None))
      ready.push_back(std::static_pointer_cast<RunLoopSource>(item.object));
  }
  std::sort(ready.begin(), ready.end(), [](const auto& a, const auto& b) {
    // Sources of lower order go first, which matters most when the run returns after one of them.
    return a->order_ != b->order_ ? a->order_ < b->order_ : a->sequence_ < b->sequence_;
  });
  bool handled = false;
  for (auto& s : ready) {
    if (!containsItem(sources_, s.get(), mode)) continue;
    std::shared_ptr<std::function<void(DescriptorEvents)>> perform;
    DescriptorEvents found;
    {
      std::lock_guard<std::mutex> g(s->mutex_);
      if (!s->valid_ || !(s->signalled_ || s->ready_ != DescriptorEvents::None)) continue;
      // Both marks are cleared before the callback, so a signal that arrives while it runs is kept
      // for another pass.
      s->signalled_ = false;
      found = s->ready_;
      s->ready_ = DescriptorEvents::None;
      perform = s->perform_;
    }
    callUnlocked(lock, [&] {
      (*perform)(found);
      perform.reset();
    });
    handled = true;
    // The remaining sources keep their signals and found events, and a later call handles them.
    if (justOne) break;
  }
  for (auto& s : ready) garbage.objects.push_back(std::move(s));
  return handled;
}

void RunLoop::collectDescriptors(const std::string& mode, PollSet& set) const {
  set.fds.clear();
  set.sources.clear();
  // The eventfd takes slot 0, so the source of fds[i] is sources[i - 1]. If it could not be made
  // its number is negative, and poll ignores such an entry.
  set.fds.push_back(pollfd{wakeFd_, POLLIN, 0});
  for (auto& item : sources_) {
    RunLoopSource* s = sourceOf(item.object);
    if (s->fd_ < 0 || !inMode(item, mode)) continue;
    std::lock_guard<std::mutex> g(s->mutex_);
    // A paused descriptor is left out altogether, since poll would still report errors and
    // hang-ups on it and return at once each time.
    if (!s->valid_ || s->events_ == DescriptorEvents::None) continue;
    set.fds.push_back(pollfd{s->fd_, pollEventsOf(s->events_), 0});
    set.sources.push_back(std::static_pointer_cast<RunLoopSource>(item.object));
  }
}

// Called and left with the lock held, but opens it for observers, for the poll and for releasing
// objects, so the caller must look at the tables afresh. It only records what poll found; the
// callbacks run in the next pass.
void RunLoop::wait(std::unique_lock<std::mutex>& lock, const std::string& mode, Date until, PollSet& set) {
  Garbage garbage;
  // Wakes from before this point stand for work that the checks below see,
  // under the lock; those from after it make the poll return.
  drainWakes();
  auto clock = currentClockPtr();
  Date now = clock->now();
  // With 30 seconds left to the limit and a timer due in 5, the wait lasts at most 5.
  Date wakeDate = std::min(until, nextTimerDate(mode));
  // When work is ready the descriptors are still polled, without sleeping, so a steady stream of
  // performs cannot starve them. Observers hear of a wait only when it may really block.
  bool block = wakeDate > now && !performReady(mode) && !sourceReady(mode);
  // What BeforeWaiting observers queue wakes the poll below.
  if (block) notifyObservers(lock, mode, static_cast<unsigned>(RunLoopActivity::BeforeWaiting), garbage);
  collectDescriptors(mode, set);
  lock.unlock();
  garbage = Garbage{};
  int found;
  // The hook replaces the poll on the main loop only. It gets the same descriptors, a date and a
  // way to wake the loop, and must report what it found in revents as poll does.
  WaitHook hook = isMain_ ? gMainWaitHook.load() : nullptr;
  if (hook && wakeFd_ >= 0) {
    std::function<void()> waker = [this] { wake(); };
    found = hook(set.fds.data(), set.fds.size(), block ? wakeDate : now, waker);
  } else if (!block) {
    found = ::poll(set.fds.data(), set.fds.size(), 0);
  } else if (wakeFd_ < 0) {
    // Nobody can interrupt this poll, so the short limit bounds how long new work goes unseen.
    // runMode() comes back here until its own limit is reached.
    found = ::poll(set.fds.data(), set.fds.size(), 10);
  } else {
    // Work queued to this loop from now on writes the eventfd, so the poll
    // loses none of it.
    std::function<void()> waker = [this] { wake(); };
    found = clock->pollUntil(set.fds.data(), set.fds.size(), wakeDate, waker);
  }
  lock.lock();
  if (found > 0) {
    // Slot 0 needs no handling: a wake only had to end the poll, and the next wait empties the
    // counter.
    for (std::size_t i = 1; i < set.fds.size(); ++i) {
      short revents = set.fds[i].revents;
      if (!revents) continue;
      RunLoopSource* s = set.sources[i - 1].get();
      std::lock_guard<std::mutex> g(s->mutex_);
      // The source may have been invalidated or taken out of this loop during the poll, and its
      // result is then dropped.
      if (!s->valid_ || std::find(s->loops_.begin(), s->loops_.end(), this) == s->loops_.end()) continue;
      // Added to what is already there, so events found earlier but not yet reported are not lost.
      s->ready_ = s->ready_ | foundEventsOf(revents, s->events_);
      if (revents & POLLNVAL) s->events_ = DescriptorEvents::None;  // reported once, then paused
    }
  }
  // The sources go without the lock: the last reference may run any code.
  auto sources = std::move(set.sources);
  set.sources.clear();
  lock.unlock();
  sources.clear();
  lock.lock();
  if (block) notifyObservers(lock, mode, static_cast<unsigned>(RunLoopActivity::AfterWaiting), garbage);
  emptyGarbage(lock, garbage);
}

RunResult RunLoop::runMode(const std::string& mode, Date beforeDate, bool returnAfterSourceHandled) {
  // Callers on another thread, or with the name of the common modes, get Finished without anything
  // being run, since a loop runs in one real mode at a time.
  if (mode.empty() || mode == kCommonRunLoopModes || !ownedByCurrentThread()) return RunResult::Finished;
  // A callback may drop the last outside reference to the loop, and this one keeps it alive until
  // the run returns.
  auto self = shared_from_this();
  Garbage garbage;
  std::unique_lock<std::mutex> lock(mutex_);
  if (ended_) return RunResult::Finished;
  if (stopRequested_) {
    stopRequested_ = false;
    return RunResult::Stopped;
  }
  // Checked before Entry is told, so a run that never starts sends its observers neither Entry nor
  // Exit.
  if (!modeHoldsWork(mode)) return RunResult::Finished;
  // Pushed before the Entry observers run and popped after the Exit ones, so currentMode() names
  // this mode in both.
  modeStack_.push_back(mode);
  notifyObservers(lock, mode, static_cast<unsigned>(RunLoopActivity::Entry), garbage);
  PollSet set;
  RunResult result;
  for (;;) {
    // What the pass's callbacks autorelease is released at its end, without
    // the run-loop lock (releasing may run any code).
    ReleasePool pool;
    // When the run is to return after one piece of work, a perform counts as that work and ends
    // the pass before timers and sources. A timer alone does not count, and the run goes on after
    // it.
    bool handled = runPerforms(lock, mode, returnAfterSourceHandled);
    if (!(handled && returnAfterSourceHandled)) {
      fireTimers(lock, mode, garbage);
      handled = runSources(lock, mode, returnAfterSourceHandled, garbage) || handled;
    }
    notifyObservers(lock, mode, static_cast<unsigned>(RunLoopActivity::EndOfPass), garbage);
    emptyGarbage(lock, garbage);
    if (!pool.isEmpty()) {
      lock.unlock();
      pool.drain();
      lock.lock();
    }
    // Tested before the stop request, which therefore stays set and makes the next run return
    // Stopped.
    if (handled && returnAfterSourceHandled) {
      result = RunResult::HandledSource;
      break;
    }
    if (stopRequested_) {
      stopRequested_ = false;
      result = RunResult::Stopped;
      break;
    }
    // Tested after the work, so a limit that has already passed still gives one pass.
    if (currentClock().now() >= beforeDate) {
      result = RunResult::TimedOut;
      break;
    }
    // Tested on every pass, as callbacks may have removed the last timer or source, or a one-shot
    // timer may have ended.
    if (!modeHoldsWork(mode)) {
      result = RunResult::Finished;
      break;
    }
    wait(lock, mode, beforeDate, set);
  }
  notifyObservers(lock, mode, static_cast<unsigned>(RunLoopActivity::Exit), garbage);
  modeStack_.pop_back();
  emptyGarbage(lock, garbage);
  lock.unlock();
  return result;
}

// Goes on until it is stopped or the default mode holds no timer, source or perform.
RunResult RunLoop::run() { return runMode(kDefaultRunLoopMode, Date::distantFuture()); }

RunResult RunLoop::runUntil(Date date) { return runMode(kDefaultRunLoopMode, date); }

}  // namespace foundation
