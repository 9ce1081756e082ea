// Runs the main run loop in short passes until a condition holds, with a
// real-time limit, so tests wait for callbacks without sleeping long. Works
// under a ManualClock too (each pass has a limit in the past).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "foundation/run_loop.h"

namespace imagecapture_test {

inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  auto loop = foundation::RunLoop::main();
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void spinFor(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  spinUntil([&] { return std::chrono::steady_clock::now() > end; }, time + std::chrono::seconds(1));
}

}  // namespace imagecapture_test
