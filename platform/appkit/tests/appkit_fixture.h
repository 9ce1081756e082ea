// Test helpers: a fresh shared application and a scripted alert responder
// for every test, and bounded runs of the main run loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "appkit/alert_responder.h"
#include "appkit/application.h"
#include "appkit/screen.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"

namespace appkit::testing {

class AppKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = Application::shared();
    app->resetForTesting();
    responder = std::make_shared<ScriptedAlertResponder>();
    setAlertResponder(responder);
  }
  void TearDown() override {
    setAlertResponder(nullptr);
    app->resetForTesting();
    Screen::resetForTesting();
    // Let what the test left queued on the main run loop run now, harmlessly.
    spinMainLoop(0.01);
  }

  // Runs the main run loop in the default mode until `done` holds or
  // `seconds` of real time have passed; true when it held.
  static bool runMainLoopUntil(const std::function<bool()>& done, double seconds = 2.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode,
                                           foundation::Date::now().addingTimeInterval(0.005), true);
    }
    return true;
  }
  static void spinMainLoop(double seconds) {
    runMainLoopUntil([] { return false; }, seconds);
  }

  // Runs the application; a watchdog stops it after `seconds` of real time
  // (and the test fails) so a fault cannot hang the suite.
  int runApplication(double seconds = 5.0) {
    bool fired = false;
    auto watchdog = foundation::Timer::create(foundation::Date::now().addingTimeInterval(seconds), 0, false,
                                              [&](foundation::Timer&) {
                                                fired = true;
                                                app->stop();
                                              });
    foundation::RunLoop::main()->addTimer(watchdog, foundation::kCommonRunLoopModes);
    int status = app->run();
    watchdog->invalidate();
    EXPECT_FALSE(fired) << "the application did not end by itself";
    return status;
  }

  // Runs fn from the main run loop once the application runs.
  static void later(std::function<void()> fn) {
    foundation::RunLoop::main()->perform(std::move(fn), {foundation::kCommonRunLoopModes});
  }

  std::shared_ptr<Application> app;
  std::shared_ptr<ScriptedAlertResponder> responder;
};

}  // namespace appkit::testing
