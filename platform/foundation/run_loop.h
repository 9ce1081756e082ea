// Run loops: one per thread, running in named modes the timers, sources
// (signalled or waiting on file descriptors), ports, observers and performs
// added to them. The main thread's run loop drives each program; other
// threads hand work to a thread by performing on its run loop.
#pragma once

#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/date.h"

struct pollfd;

namespace foundation {

class Timer;
class RunLoopSource;
class RunLoopObserver;
class Port;
namespace detail {
struct Garbage;
}

// The mode in which a run loop normally runs.
extern const std::string kDefaultRunLoopMode;
// The modes of the user interface's event tracking and modal panels.
extern const std::string kEventTrackingRunLoopMode;
extern const std::string kModalPanelRunLoopMode;
// Not a mode but the set of "common" modes: an item added in the common modes
// is present in every mode of that set, also in modes added to it later. The
// set starts with the three modes above (see RunLoop::addCommonMode).
extern const std::string kCommonRunLoopModes;

using RunLoopModes = std::vector<std::string>;

// How runMode ended.
enum class RunResult {
  Finished,       // the mode had no timers, sources or performs (or the call was not on the loop's thread)
  Stopped,        // stop() was called
  TimedOut,       // the limit date passed
  HandledSource,  // one source or perform was handled (with returnAfterSourceHandled)
};

// A delayed perform. cancel() before it runs keeps it from running; a handle of
// a perform that ran or was cancelled does nothing. Copies refer to the same one.
class PerformHandle {
 public:
  PerformHandle() = default;
  void cancel();
  bool isPending() const;

 private:
  friend class RunLoop;
  explicit PerformHandle(std::weak_ptr<Timer> timer) : timer_(std::move(timer)) {}
  std::weak_ptr<Timer> timer_;
};

// Contract.
// - One run loop per thread, made on first use by current(); main() is the
//   main thread's run loop and may be asked for from any thread.
// - Each run loop has its own lock, and each timer, source, observer and
//   port its own, taken after the loop's; callbacks always run without them,
//   so they may add, remove, signal, perform, stop or run the loop again
//   (nested, in any mode).
// - Only the loop's own thread runs it; every other member may be called from
//   any thread, and wakes the loop when it gives it work.
// - The loop holds its timers, sources and ports (shared_ptr) while they are
//   added in some mode; invalidating them removes them from every mode.
// - A run waits in poll(2) on the descriptors of the descriptor sources of
//   its mode and on one eventfd that everything giving the loop work writes
//   (a perform, a signal, a port message, a timer added or moved, stop(),
//   wakeUp(), an advance of a manual clock). The timeout comes from the
//   current clock (Clock::pollUntil), so on a manual clock a wait for a
//   timer takes no real time.
// - A thread's run loop ends when the thread ends: its items are removed,
//   pending performs are dropped, and later performs are refused.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  static std::shared_ptr<RunLoop> current();
  static std::shared_ptr<RunLoop> main();

  // A window system's event loop can share the main thread's waits: the
  // hook is called in place of every wait of the main run loop (with a
  // deadline of now when the pass must not block). It must wait as
  // Clock::pollUntil does, on the given descriptors (the first is the loop's
  // wake-up descriptor, so every wake of the loop ends the wait) until the
  // deadline on the current clock, serve its own sources meanwhile, and
  // return what poll would for the given descriptors. Set once, on the main
  // thread, before the loop runs; nullptr removes it.
  using WaitHook = int (*)(pollfd* fds, std::size_t count, Date deadline, const std::function<void()>& wake);
  static void setMainThreadWaitHook(WaitHook hook);

  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  bool isMain() const { return isMain_; }
  // True on the loop's own thread.
  bool isCurrent() const;
  // True once the loop's thread has ended (never for the main loop).
  bool hasEnded() const;

  // ---- modes
  // Adds a mode to the common modes; items added in the common modes appear in it.
  void addCommonMode(const std::string& mode);
  std::vector<std::string> commonModes() const;
  // The mode of the innermost run in progress, "" when the loop is not running.
  std::string currentMode() const;

  // ---- timers, sources and ports; `mode` may be kCommonRunLoopModes.
  // A timer belongs to at most one run loop: adding a timer that another run
  // loop holds, or an invalid one, does nothing.
  void addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode);
  void removeTimer(const std::shared_ptr<Timer>& timer, const std::string& mode);
  bool containsTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) const;
  // A source may be added to several run loops; an already signalled source
  // is handled as soon as the loop runs in a mode where it has been added.
  void addSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode);
  void removeSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode);
  bool containsSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) const;
  // A port's messages are handled, one per handled source, in the modes where it is added.
  void addPort(const std::shared_ptr<Port>& port, const std::string& mode);
  void removePort(const std::shared_ptr<Port>& port, const std::string& mode);
  // An observer belongs to at most one run loop (see run_loop_observer.h).
  void addObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode);
  void removeObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode);
  bool containsObserver(const std::shared_ptr<RunLoopObserver>& observer, const std::string& mode) const;

  // ---- running (on the loop's own thread only)
  // Runs the loop in `mode` until `beforeDate`, stop(), or the mode holds
  // nothing (no timer, source or perform of that mode: Finished at once,
  // without waiting). Each pass handles, in this order, the performs queued
  // for the mode before the pass began, the timers that are due (by fire
  // date), and the signalled and ready descriptor sources (by order, then by
  // the order added); the observers are told of Entry and Exit around the
  // run and of the pass's end and of each wait (run_loop_observer.h).
  // With returnAfterSourceHandled the call returns HandledSource after the
  // first perform or source it handled; timers never end a run. A limit in
  // the past still makes one pass. stop() called while the loop is not
  // running makes its next run return Stopped at once.
  RunResult runMode(const std::string& mode, Date beforeDate, bool returnAfterSourceHandled = false);
  // Runs the default mode until stop() or until the mode holds nothing.
  RunResult run();
  // Runs the default mode until `date`, stop() or until the mode holds nothing.
  RunResult runUntil(Date date);
  // Ends the innermost run in progress (or the next run).
  void stop();
  // Makes a waiting run loop check its work again.
  void wakeUp();

  // ---- performs
  // Runs fn on the loop's thread during a run in one of `modes` (in the order
  // performed). False, and fn dropped, when the loop's thread has ended.
  bool perform(std::function<void()> fn, RunLoopModes modes = {kCommonRunLoopModes});
  // Same, and waits until fn has run. On the loop's own thread fn runs at
  // once. Blocks as long as the loop does not run in one of `modes`. False
  // when fn was dropped because the loop's thread ended.
  bool performAndWait(std::function<void()> fn, RunLoopModes modes = {kCommonRunLoopModes});
  // Runs fn on this loop, in `modes`, once `seconds` have passed: a one-shot
  // timer. The target (any address, usually the object asking) and name let
  // cancelPerforms find it again; the handle cancels just this one.
  PerformHandle performAfterDelay(double seconds, std::function<void()> fn,
                                  RunLoopModes modes = {kDefaultRunLoopMode});
  PerformHandle performAfterDelay(const void* target, std::string name, double seconds, std::function<void()> fn,
                                  RunLoopModes modes = {kDefaultRunLoopMode});
  // Cancels this loop's pending delayed performs of `target` (of that name);
  // returns how many were cancelled.
  std::size_t cancelPerforms(const void* target);
  std::size_t cancelPerforms(const void* target, std::string_view name);

 private:
  friend class Timer;
  friend class RunLoopSource;
  friend class RunLoopObserver;
  friend class Port;
  friend struct RunLoopAccess;

  struct Item;
  struct PendingPerform;
  struct PollSet;

  explicit RunLoop(bool isMain);

  bool ownedByCurrentThread() const;
  bool inMode(const Item& item, const std::string& mode) const;
  bool modeHoldsWork(const std::string& mode) const;
  bool sourceReady(const std::string& mode) const;
  bool performReady(const std::string& mode) const;
  Date nextTimerDate(const std::string& mode) const;
  void addItem(std::vector<Item>& items, const std::shared_ptr<void>& object, const std::string& mode);
  bool containsItem(const std::vector<Item>& items, const void* object, const std::string& mode) const;
  // Takes the mode off the item of object; true when it is then in no mode.
  static bool removeModeFromItem(std::vector<Item>& items, const void* object, const std::string& mode);
  // Makes the loop's eventfd readable; needs no lock, so holders of an
  // item's lock may call it (the loop clears their pointer to it, under that
  // lock, before it closes the eventfd).
  void wake() const;
  void drainWakes() const;
  // With the loop's lock held.
  void removeTimerLocked(const Timer* timer, detail::Garbage& garbage);
  void removeSourceLocked(const RunLoopSource* source, detail::Garbage& garbage);
  void removeObserverLocked(const RunLoopObserver* observer, detail::Garbage& garbage);
  void releaseItemsLocked(detail::Garbage& garbage);
  // Without any lock: removal asked for by the item itself.
  void detachTimer(const Timer* timer);
  void detachSource(const RunLoopSource* source);
  void detachObserver(const RunLoopObserver* observer);
  void threadEnded();
  std::size_t cancelPerformsLocked(const void* target, const std::string_view* name, detail::Garbage& garbage);
  // The parts of a pass; each is entered and left with the run-loop lock held.
  bool runPerforms(std::unique_lock<std::mutex>& lock, const std::string& mode, bool justOne);
  void fireTimers(std::unique_lock<std::mutex>& lock, const std::string& mode, detail::Garbage& garbage);
  bool runSources(std::unique_lock<std::mutex>& lock, const std::string& mode, bool justOne,
                  detail::Garbage& garbage);
  // `activity` is one RunLoopActivity.
  void notifyObservers(std::unique_lock<std::mutex>& lock, const std::string& mode, unsigned activity,
                       detail::Garbage& garbage);
  void collectDescriptors(const std::string& mode, PollSet& set) const;
  void wait(std::unique_lock<std::mutex>& lock, const std::string& mode, Date until, PollSet& set);

  const bool isMain_;
  const int wakeFd_;  // eventfd
  std::thread::id owner_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  bool ended_ = false;
  bool stopRequested_ = false;
  std::set<std::string> commonModes_;
  std::vector<std::string> modeStack_;
  std::vector<Item> timers_;
  std::vector<Item> sources_;
  std::vector<Item> observers_;
  std::vector<std::shared_ptr<PendingPerform>> performs_;
};

}  // namespace foundation
