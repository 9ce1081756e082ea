// Invalidating a run-loop timer that belongs to another thread's run loop:
// the invalidation runs on that loop, and the caller waits until it has.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/run_loop.h"
#include "foundation/timer.h"

// Must not be used for a run loop that is blocked waiting for the caller.
class ADMInvalidateHelper {
 public:
  // False for a missing argument or while another invalidation of this
  // object runs; true once the timer is invalidated.
  bool invalidateTimer(std::shared_ptr<foundation::Timer> timer, const std::shared_ptr<foundation::RunLoop>& runLoop,
                       const std::string& mode);
  void invalidateCallback();
  // True while an invalidation of this object runs.
  bool isInvalidating();

 private:
  std::mutex lock_;
  std::condition_variable condition_;
  std::shared_ptr<foundation::Timer> timer_;
  bool busy_ = false;
};
