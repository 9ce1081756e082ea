// Process end watches over pidfds.
#include "desktop/process_watch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/run_loop_source.h"

namespace desktop {

std::shared_ptr<ProcessEndWatch> ProcessEndWatch::watch(pid_t pid, std::function<void()> ended,
                                                        const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                        foundation::RunLoopModes modes) {
  auto watch = std::make_shared<ProcessEndWatch>(pid);
  watch->ended_ = std::move(ended);
  // Both callbacks below hold only this weak reference, so neither the loop nor the source keeps
  // the watch alive. Once the caller drops its last one, the destructor cancels and a late
  // callback finds nothing to lock.
  std::weak_ptr<ProcessEndWatch> weak = watch;
  // No pidfd: the process is gone already (or never was): told at once.
  const int fd = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (fd < 0) {
    runLoop->perform(
        [weak] {
          if (auto strong = weak.lock()) strong->tellEnded();
        },
        std::move(modes));
    return watch;
  }
  // A pidfd reads as ready once its process has ended.
  auto source = foundation::RunLoopSource::createForDescriptor(fd, foundation::DescriptorEvents::Readable,
                                                               [weak](foundation::DescriptorEvents) {
                                                                 if (auto strong = weak.lock()) strong->tellEnded();
                                                               });
  {
    // Stored before the source joins a loop, since the callback may run on the loop's thread at
    // once and its cancel() must find both the source and the descriptor.
    std::lock_guard guard(watch->mutex_);
    watch->fd_ = fd;
    watch->source_ = source;
  }
  for (const auto& mode : modes) runLoop->addSource(source, mode);
  return watch;
}

void ProcessEndWatch::tellEnded() {
  std::function<void()> ended;
  {
    std::lock_guard guard(mutex_);
    if (told_ || !ended_) return;
    told_ = true;
    // Taken out under the lock but called after it is released: the callback may itself call
    // cancel() or hasEnded(), which lock the same non-recursive mutex.
    ended = std::move(ended_);
    ended_ = nullptr;
  }
  // A pidfd stays readable after the process has ended, so the source must go or it would keep
  // firing.
  cancel();
  ended();
}

void ProcessEndWatch::cancel() {
  std::shared_ptr<foundation::RunLoopSource> source;
  int fd;
  {
    std::lock_guard guard(mutex_);
    ended_ = nullptr;
    // Emptying both members makes a repeated call harmless: tellEnded() cancels, and the
    // destructor cancels again.
    source = std::move(source_);
    fd = fd_;
    fd_ = -1;
  }
  // The source goes from every loop before its descriptor is closed.
  if (source) source->invalidate();
  if (fd >= 0) ::close(fd);
}

bool ProcessEndWatch::hasEnded() const {
  std::lock_guard guard(mutex_);
  return told_;
}

ProcessEndWatch::~ProcessEndWatch() { cancel(); }

}  // namespace desktop
