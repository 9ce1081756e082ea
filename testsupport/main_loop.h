// Running the main run loop in tests until something happens. Header only:
// the tests that use it link the foundation layer themselves.
#pragma once

#include <chrono>
#include <functional>

#include "foundation/date.h"
#include "foundation/run_loop.h"

namespace testsupport {

// Runs the main run loop in short slices until the predicate holds; false
// when the timeout passes first.
inline bool runMainLoopUntil(const std::function<bool()>& predicate,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  auto loop = foundation::RunLoop::main();
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    loop->performAfterDelay(0.005, [] {});  // keeps the slice from returning at once
    loop->runUntil(foundation::Date::now().addingTimeInterval(0.005));
  }
  return true;
}

}  // namespace testsupport
