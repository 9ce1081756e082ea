// A manual clock, auto-advancing, installed for one test: run-loop waits of
// seconds take no real time.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "foundation/clock.h"
#include "log_recorder.h"

namespace shtest {

class ManualClockTest : public ::testing::Test {
 protected:
  static constexpr double kStart = 1000.0;
  void SetUp() override {
    foundation::setCurrentClock(clock);
    clearLoggedLines();
  }
  void TearDown() override { foundation::setCurrentClock(nullptr); }
  foundation::Date at(double seconds) const { return foundation::Date(kStart + seconds); }
  double elapsed() const { return clock->now().timeIntervalSince(foundation::Date(kStart)); }

  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>(foundation::Date(kStart), true);
};

}  // namespace shtest
