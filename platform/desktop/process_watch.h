// Telling on a run loop when a process ends: the process's pidfd waits as a
// descriptor source of the loop, so the end is told the moment it happens,
// with no polling, and a pid reused later is never mistaken for it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>

#include "foundation/run_loop.h"

namespace foundation {
class RunLoopSource;
}

namespace desktop {

// Contract.
// - `ended` is called once, on the run loop, in the modes given, when the
//   process has ended; at the loop's next run when it had ended already
//   (or was never there) when the watch began.
// - cancel() (or dropping the last reference) before that keeps it from
//   being called. Any thread may cancel.
class ProcessEndWatch : public std::enable_shared_from_this<ProcessEndWatch> {
 public:
  static std::shared_ptr<ProcessEndWatch> watch(pid_t pid, std::function<void()> ended,
                                                const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                foundation::RunLoopModes modes = {foundation::kCommonRunLoopModes});
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

  pid_t pid() const { return pid_; }
  void cancel();
  // Whether the end has been told.
  bool hasEnded() const;

  explicit ProcessEndWatch(pid_t pid) : pid_(pid) {}  // use watch()

 private:
  void tellEnded();

  const pid_t pid_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  std::shared_ptr<foundation::RunLoopSource> source_;
  std::function<void()> ended_;
  bool told_ = false;
};

}  // namespace desktop
