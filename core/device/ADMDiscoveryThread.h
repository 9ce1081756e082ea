// The one shared discovery thread of a process: a worker running its own run
// loop, on which the device plug-ins' discovery sessions schedule their
// sources and timers and run actions one at a time.
#pragma once

#include <memory>
#include <mutex>

#include "core/runtime/ADMPOSIXMutex.h"
#include "core/runtime/ADMWorkerThread.h"
#include "foundation/run_loop.h"

using DMDiscoveryAction = void (*)(void* argument);

// Contract.
// - initThread() starts the thread and answers it once its run loop is in
//   place; none when the thread cannot start.
// - The run loop runs in the default mode (kept alive by an idle timer) until
//   signalForStop(); stop() then waits for the end.
// - performAction(f, a) runs f(a) on the thread, under lock(), and waits for
//   it: in 1 s slices, giving up and running f(a) on the caller when the
//   thread has ended. On the thread itself it runs f(a) at once, since the
//   run loop cannot run it while its caller waits. Without the thread running
//   it runs f(a) on the caller. Callers must not hold lock() (the action
//   needs it on the thread).
class ADMDiscoveryThread final : public ADMWorkerThread {
 public:
  static std::shared_ptr<ADMDiscoveryThread> initThread();
  ~ADMDiscoveryThread() override;

  std::shared_ptr<foundation::RunLoop> runLoop() const;
  int lock();
  int unlock();
  std::shared_ptr<IDMLock> lockObject() const { return lock_; }

  void* run() override;
  void signalForStop() override;
  void* threadEntry() override;
  void performAction(DMDiscoveryAction action, void* argument);

  // The interval of the idle timer that keeps the run loop from running dry.
  static constexpr double kKeepAliveInterval = 1000.0;

 private:
  ADMDiscoveryThread() = default;
  bool isOnThread() const;

  mutable std::mutex runLoopLock_;
  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::shared_ptr<ADMPOSIXMutex> lock_;
};
