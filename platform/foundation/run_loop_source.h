// Run-loop sources of the simple kind: a callback that a run loop calls once
// for every time the source was signalled, on the loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace foundation {

class RunLoop;

// Contract.
// - signal() marks the source ready, from any thread, and wakes every run
//   loop the source has been added to. The first of those loops to run in a
//   mode where the source is present clears the mark and calls perform; any
//   number of signals before that give one call.
// - A source signalled before it is added anywhere keeps its mark and is
//   handled once a loop runs in a mode where it was added.
// - Among several ready sources, the lower order runs first.
// - perform, and what it captures (the source's context), is kept until
//   invalidate(), which also removes the source from every run loop; after it
//   the source never performs again.
class RunLoopSource : public std::enable_shared_from_this<RunLoopSource> {
 public:
  static std::shared_ptr<RunLoopSource> create(std::function<void()> perform, int order = 0);

  void signal();
  bool isSignalled() const;
  void invalidate();
  bool isValid() const;
  int order() const { return order_; }

 private:
  friend class RunLoop;
  friend class Port;
  RunLoopSource(std::function<void()> perform, int order);
  void signalLocked();

  // All fields but order_ are guarded by the run-loop lock.
  const int order_;
  const std::uint64_t sequence_;
  bool valid_ = true;
  bool signalled_ = false;
  std::shared_ptr<std::function<void()>> perform_;
  std::vector<RunLoop*> loops_;  // the loops holding it, once per loop, not owned
};

}  // namespace foundation
