// Run-loop sources: a callback that a run loop calls on its thread once for
// every time the source was signalled, or, for a descriptor source, whenever
// its file descriptor is ready.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace foundation {

class RunLoop;

// What a descriptor source waits for, and what it found (a bit set).
enum class DescriptorEvents : unsigned {
  None = 0,
  Readable = 1u << 0,  // a read does not block (also at end of file or hang-up)
  Writable = 1u << 1,  // a write does not block
  Error = 1u << 2,     // an error or hang-up on the descriptor, or it is not open; always reported
};
constexpr DescriptorEvents operator|(DescriptorEvents a, DescriptorEvents b) {
  return static_cast<DescriptorEvents>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr DescriptorEvents operator&(DescriptorEvents a, DescriptorEvents b) {
  return static_cast<DescriptorEvents>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr bool hasEvent(DescriptorEvents set, DescriptorEvents event) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(event)) != 0;
}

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
//
// Descriptor sources (createForDescriptor) in addition:
// - While the loop runs in a mode where the source is added, it waits on the
//   descriptor (poll) for the events asked for, and calls perform with the
//   events found, level-triggered: once per pass for as long as the
//   descriptor stays ready. perform is expected to read, write or accept
//   until it would block, or to change the events asked for
//   (setDescriptorEvents, None pauses the source). In a mode where the source
//   is not added the descriptor is not watched.
// - A descriptor source belongs to at most one run loop: adding it to a
//   second one does nothing. signal() calls perform with DescriptorEvents::None.
// - A descriptor found not open is reported once (Error) and then paused
//   until the next setDescriptorEvents.
// - The source does not own the descriptor: invalidate it before closing the
//   descriptor, so that no run loop waits on a number that may be reused.
class RunLoopSource : public std::enable_shared_from_this<RunLoopSource> {
 public:
  static std::shared_ptr<RunLoopSource> create(std::function<void()> perform, int order = 0);
  static std::shared_ptr<RunLoopSource> createForDescriptor(int fd, DescriptorEvents events,
                                                            std::function<void(DescriptorEvents)> perform,
                                                            int order = 0);
  ~RunLoopSource();

  void signal();
  bool isSignalled() const;
  void invalidate();
  bool isValid() const;
  int order() const { return order_; }

  // -1 for a source without a descriptor.
  int descriptor() const { return fd_; }
  DescriptorEvents descriptorEvents() const;
  // Changes what the source waits for; wakes its run loop.
  void setDescriptorEvents(DescriptorEvents events);

 private:
  friend class RunLoop;
  friend class Port;
  RunLoopSource(std::function<void(DescriptorEvents)> perform, int fd, DescriptorEvents events, int order);
  void wakeLoopsLocked() const;

  const int order_;
  const std::uint64_t sequence_;
  const int fd_;
  // Guarded by mutex_ (taken after the lock of any run loop holding it).
  mutable std::mutex mutex_;
  bool valid_ = true;
  bool signalled_ = false;
  DescriptorEvents events_ = DescriptorEvents::None;  // what to wait for
  DescriptorEvents ready_ = DescriptorEvents::None;   // what the last wait found, not yet performed
  std::shared_ptr<std::function<void(DescriptorEvents)>> perform_;
  std::vector<RunLoop*> loops_;  // the loops holding it, once per loop, not owned
};

}  // namespace foundation
