// Run-loop observers: a callback that a run loop calls at given points of its
// runs (entry, end of each pass, before and after waiting, exit), for work
// that belongs to a pass rather than to one event, such as closing the undo
// group of the event just handled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace foundation {

class RunLoop;

// The points of a run that observers can ask for (a bit set).
enum class RunLoopActivity : unsigned {
  None = 0,
  // A run in the observer's mode begins (runMode was called and has work).
  Entry = 1u << 0,
  // A pass ended: its performs, timers and sources have run (also a pass that
  // found nothing to run). Comes before the loop decides to wait or return.
  EndOfPass = 1u << 1,
  // Nothing is ready: the loop is about to wait for a descriptor, a timer or
  // a wake-up.
  BeforeWaiting = 1u << 2,
  // The wait ended (something became ready, a timer came due, or the loop
  // was woken); the next pass begins.
  AfterWaiting = 1u << 3,
  // The run ends (for any reason that ends runMode after Entry).
  Exit = 1u << 4,
  All = (1u << 5) - 1,
};
constexpr RunLoopActivity operator|(RunLoopActivity a, RunLoopActivity b) {
  return static_cast<RunLoopActivity>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasActivity(RunLoopActivity set, RunLoopActivity activity) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(activity)) != 0;
}

// Contract.
// - An observer belongs to at most one run loop (adding it to another, or
//   adding an invalid one, does nothing) and is called on that loop's
//   thread, during runs in the modes it was added in, for each activity of
//   its set. Observers do not keep a mode alive: a mode holding only
//   observers runs dry at once (Finished, without Entry or Exit).
// - For one activity, observers with the lower order are called first, then
//   in the order they were made.
// - A non-repeating observer is invalidated after its first call.
// - Callbacks run without the loop's lock: they may add and remove items,
//   perform, stop the loop or run it again (nested, in any mode). An
//   observer is not called again while its own callback runs.
// - The callback, and what it captures, is kept until invalidate(), which
//   also removes the observer from its run loop; it may be called from the
//   callback and from any thread. After it returns on the loop's thread the
//   observer is never called again; from another thread, a call already
//   under way finishes.
class RunLoopObserver : public std::enable_shared_from_this<RunLoopObserver> {
 public:
  using Callback = std::function<void(RunLoopObserver&, RunLoopActivity)>;

  static std::shared_ptr<RunLoopObserver> create(RunLoopActivity activities, bool repeats, int order,
                                                 Callback callback);
  ~RunLoopObserver();
  RunLoopObserver(const RunLoopObserver&) = delete;
  RunLoopObserver& operator=(const RunLoopObserver&) = delete;

  RunLoopActivity activities() const { return activities_; }
  bool repeats() const { return repeats_; }
  int order() const { return order_; }
  bool isValid() const;
  void invalidate();

 private:
  friend class RunLoop;
  RunLoopObserver(RunLoopActivity activities, bool repeats, int order, Callback callback);

  const RunLoopActivity activities_;
  const bool repeats_;
  const int order_;
  const std::uint64_t sequence_;
  // Guarded by mutex_ (taken after the lock of the run loop holding it).
  mutable std::mutex mutex_;
  bool valid_ = true;
  bool firing_ = false;
  std::shared_ptr<Callback> callback_;
  RunLoop* loop_ = nullptr;  // the run loop holding the observer, not owned
};

}  // namespace foundation
