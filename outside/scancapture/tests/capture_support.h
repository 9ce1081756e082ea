// Shared pieces of the capture tests: a private home and SANE's test backend
// for the whole program (the shared device browser starts once), run-loop
// spinning, and a delegate that records every callback in order.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/run_loop.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanCaptureController.h"

namespace capture_test {

// Lets a test wait for callbacks that arrive on the main run loop, and records them for
// comparison. spinUntil() tests the condition first, then runs the loop with a date in the past,
// which handles what is ready without blocking, and sleeps a millisecond; it returns false once
// the limit has passed. Call it on the main thread, or the callbacks have nobody to run them.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
// The limit lies a second beyond the time asked for, so the condition ends the wait and not the
// limit.
inline void spinFor(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  spinUntil([&] { return std::chrono::steady_clock::now() > end; }, time + std::chrono::seconds(1));
}

// Use one recorder per pass: completions only counts up, and error is set by a failure but not
// cleared by a later success. The preset validation question is not overridden, so it gets the
// default answer and leaves no event.
struct CaptureRecorder : SCPScanUpdatesDelegate {
  std::vector<std::string> events;
  std::vector<foundation::Dictionary> images;
  std::vector<foundation::Dictionary> ends;
  int completions = 0;
  std::optional<foundation::Error> error;
  foundation::Dictionary info;
  // Left unset, these pass std::nullopt on, and the framework's default applies.
  std::optional<bool> fallbackAnswer, duplexAnswer;
  // Runs inside the question, before duplexAnswer is read, so it may still change the answer.
  std::function<void()> onSecondPassQuestion;

  void willBeginScanJob(SCPScanCaptureController&) override { events.push_back("willBegin"); }
  void scanCaptureControllerDidStartScan(SCPScanCaptureController&) override { events.push_back("didStartScan"); }
  void scanCaptureControllerDidStartProcessingImage(SCPScanCaptureController&) override { events.push_back("processing"); }
  void didScanImage(SCPScanCaptureController&, const foundation::Dictionary& d) override {
    events.push_back("image");
    images.push_back(d);
  }
  std::optional<bool> scanCaptureControllerShouldFallbackToFlatbed(SCPScanCaptureController&) override {
    events.push_back("shouldFallback");
    return fallbackAnswer;
  }
  void scanCaptureControllerDidFallbackToFlatbed(SCPScanCaptureController&) override { events.push_back("didFallback"); }
  std::optional<bool> scanCaptureControllerShouldStartManualDuplexSecondPassScan(SCPScanCaptureController&) override {
    events.push_back("shouldSecondPass");
    if (onSecondPassQuestion) onSecondPassQuestion();
    return duplexAnswer;
  }
  void willCancelScan(SCPScanCaptureController&) override { events.push_back("willCancel"); }
  void didEndScanJob(SCPScanCaptureController&, const foundation::Dictionary& d) override {
    // The status becomes part of the event, for example "end 4" for a finished feeder pass.
    events.push_back("end " + std::to_string(d.get(kSCMScanJobStatusKey).integerValue()));
    ends.push_back(d);
  }
  void scanCaptureControllerDidCompleteScanWithError(SCPScanCaptureController&, const foundation::Error* e,
                                                    const foundation::Dictionary& i) override {
    events.push_back("complete");
    ++completions;
    if (e) error = *e;
    info = i;
  }
  std::vector<std::string> pagePaths() const {
    std::vector<std::string> out;
    for (const auto& d : images) out.push_back(d.get(kSCMScanImageFilePathKey).stringValue());
    return out;
  }
};

}  // namespace capture_test
