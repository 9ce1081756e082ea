// Test helpers: a manual clock installed for one test, and bounded real waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/clock.h"

namespace foundation::testing {

// Installs a manual clock (auto-advancing unless a test turns it off) for the
// duration of one test.
class ManualClockTest : public ::testing::Test {
 protected:
  static constexpr double kStart = 1000.0;
  void SetUp() override { setCurrentClock(clock); }
  void TearDown() override { setCurrentClock(nullptr); }
  double elapsed() { return clock->now().timeIntervalSince(Date(kStart)); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(kStart), true);
};

// Polls `condition` in real time for at most `seconds`; true once it holds.
inline bool eventually(const std::function<bool()>& condition, double seconds = 5.0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline double realSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace foundation::testing
