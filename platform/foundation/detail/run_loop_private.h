// What the run-loop files share: the order of items made at the same time,
// and the rule that no callback is destroyed while a run-loop lock is held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace foundation::detail {

std::uint64_t nextRunLoopSequence();

// Objects released while a run-loop lock is held may own callbacks whose
// captures run arbitrary code when destroyed (and may take the lock again).
// They are moved here and destroyed after the lock is released.
struct Garbage {
  std::vector<std::shared_ptr<void>> objects;
  std::vector<std::function<void()>> functions;
};

// Ends the calling thread's run loop (see RunLoop: "A thread's run loop ends
// when the thread ends"); threads started by Thread call it before they
// report that they have finished.
void endCurrentThreadRunLoop();

// Reports an exception that escaped a callback of a run loop or queue.
void reportCallbackException(const char* where);

}  // namespace foundation::detail
