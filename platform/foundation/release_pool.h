// Release pools: a per-thread stack of scopes that keep objects alive until
// the scope is drained, so that a call can hand out memory or objects that
// live "a little longer" without the caller managing them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace foundation {

namespace detail {
struct ReleasePoolEntries;
}

// Contract.
// - A ReleasePool is a scope on the calling thread's stack of pools: it is
//   made and destroyed on one thread, innermost first (it is not copyable or
//   movable). autorelease() puts an object (or an action) into the innermost
//   pool of the calling thread.
// - drain() (and the destructor) releases what the pool holds, in the order
//   it was added; what is autoreleased while draining goes into the same pool
//   and is released in the same drain.
// - Every run-loop pass, every dispatch block and every Thread body runs
//   inside a pool of its own, so objects autoreleased there live until the
//   pass, block or body ends.
// - On a thread without a pool, autoreleased objects go into the thread's
//   last-resort pool, released when the thread ends (nothing is leaked).
class ReleasePool {
 public:
  ReleasePool();
  ~ReleasePool();
  ReleasePool(const ReleasePool&) = delete;
  ReleasePool& operator=(const ReleasePool&) = delete;

  void drain();
  bool isEmpty() const;
  std::size_t count() const;

  // Keeps object alive until the innermost pool drains.
  static void autorelease(std::shared_ptr<const void> object);
  // Runs action when the innermost pool drains.
  static void autoreleaseAction(std::function<void()> action);
  // Whether the calling thread has a pool of its own in place.
  static bool hasCurrentPool();

 private:
  static detail::ReleasePoolEntries& innermostEntries();

  std::unique_ptr<detail::ReleasePoolEntries> entries_;
  ReleasePool* outer_;
};

}  // namespace foundation
