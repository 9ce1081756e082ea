// Run-loop sources; their handling and the wait on their descriptors are
// part of the run pass in run_loop.cpp.
#include "foundation/run_loop_source.h"

#include "foundation/detail/run_loop_private.h"
#include "foundation/run_loop.h"

namespace foundation {

// Builds run-loop sources and keeps the state that callers and loops share: the signal mark, the
// events wanted, the validity flag and the list of holding loops, under one mutex. Both factories
// end in one callback type that takes events, so a loop can call either kind in the same way.
// signal() and setDescriptorEvents() change that state and wake the listed loops under the lock,
// while invalidate() ends the source for good and detaches it from its loops once the lock is
// released.
RunLoopSource::RunLoopSource(std::function<void(DescriptorEvents)> perform, int fd, DescriptorEvents events, int order)
    : order_(order),
      sequence_(detail::nextRunLoopSequence()),
      fd_(fd),
      events_(events),
      perform_(std::make_shared<std::function<void(DescriptorEvents)>>(std::move(perform))) {}

RunLoopSource::~RunLoopSource() = default;

std::shared_ptr<RunLoopSource> RunLoopSource::create(std::function<void()> perform, int order) {
  std::function<void(DescriptorEvents)> f;
  if (perform) {
    f = [perform = std::move(perform)](DescriptorEvents) { perform(); };
  } else {
    f = [](DescriptorEvents) {};
  }
  return std::shared_ptr<RunLoopSource>(new RunLoopSource(std::move(f), -1, DescriptorEvents::None, order));
}

std::shared_ptr<RunLoopSource> RunLoopSource::createForDescriptor(int fd, DescriptorEvents events,
                                                                  std::function<void(DescriptorEvents)> perform,
                                                                  int order) {
  if (fd < 0) return nullptr;
  if (!perform) perform = [](DescriptorEvents) {};
  return std::shared_ptr<RunLoopSource>(new RunLoopSource(std::move(perform), fd, events, order));
}

void RunLoopSource::wakeLoopsLocked() const {
  // A loop takes this lock to drop its pointer before it goes away.
  for (RunLoop* loop : loops_) loop->wake();
}

void RunLoopSource::signal() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!valid_) return;
  signalled_ = true;
  wakeLoopsLocked();
}

bool RunLoopSource::isSignalled() const {
  std::lock_guard<std::mutex> g(mutex_);
  return signalled_;
}

DescriptorEvents RunLoopSource::descriptorEvents() const {
  std::lock_guard<std::mutex> g(mutex_);
  return events_;
}

void RunLoopSource::setDescriptorEvents(DescriptorEvents events) {
  std::lock_guard<std::mutex> g(mutex_);
  // A source without a descriptor has nothing to wait for, so the call leaves it alone.
  if (!valid_ || fd_ < 0) return;
  events_ = events;
  // Drops events that were found but are no longer wanted. With Readable and Error found and
  // Writable now asked for, only Error stays.
  ready_ = ready_ & (events | DescriptorEvents::Error);
  wakeLoopsLocked();
}

void RunLoopSource::invalidate() {
  std::shared_ptr<std::function<void(DescriptorEvents)>> perform;  // destroyed last, without any lock
  std::vector<std::shared_ptr<RunLoop>> loops;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!valid_) return;
    valid_ = false;
    signalled_ = false;
    ready_ = DescriptorEvents::None;
    perform = std::move(perform_);
    for (RunLoop* loop : loops_) {
      // The strong pointer keeps the loop alive after the lock is released; a loop already being
      // destroyed gives null and is skipped.
      if (auto l = loop->weak_from_this().lock()) loops.push_back(std::move(l));
    }
  }
  // A loop's lock comes before mutex_ in the lock order, so calling into the loop with mutex_ held
  // could deadlock.
  for (auto& loop : loops) loop->detachSource(this);
}

bool RunLoopSource::isValid() const {
  std::lock_guard<std::mutex> g(mutex_);
  return valid_;
}

}  // namespace foundation
