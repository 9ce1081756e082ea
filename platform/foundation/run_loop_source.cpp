// Run-loop sources; their handling is part of the run pass in run_loop.cpp.
#include "foundation/run_loop_source.h"

#include "foundation/detail/run_loop_private.h"
#include "foundation/run_loop.h"

namespace foundation {

RunLoopSource::RunLoopSource(std::function<void()> perform, int order)
    : order_(order),
      sequence_(detail::nextRunLoopSequence()),
      perform_(std::make_shared<std::function<void()>>(std::move(perform))) {}

std::shared_ptr<RunLoopSource> RunLoopSource::create(std::function<void()> perform, int order) {
  if (!perform) perform = [] {};
  return std::shared_ptr<RunLoopSource>(new RunLoopSource(std::move(perform), order));
}

void RunLoopSource::signalLocked() {
  if (!valid_) return;
  signalled_ = true;
  for (RunLoop* loop : loops_) loop->wakeLocked();
}

void RunLoopSource::signal() {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  signalLocked();
}

bool RunLoopSource::isSignalled() const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return signalled_;
}

void RunLoopSource::invalidate() {
  detail::Garbage garbage;
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  if (!valid_) return;
  valid_ = false;
  signalled_ = false;
  garbage.objects.push_back(std::move(perform_));
  auto loops = loops_;  // removeSourceLocked edits loops_
  for (RunLoop* loop : loops) loop->removeSourceLocked(this, garbage);
  loops_.clear();
}

bool RunLoopSource::isValid() const {
  std::lock_guard<std::mutex> g(detail::runLoopMutex());
  return valid_;
}

}  // namespace foundation
