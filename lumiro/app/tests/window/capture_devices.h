// The scanners the window tests use: SANE's test scanner as the capture
// framework sees it, found by the shared device browser.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPScanDevice.h"
#include "testsupport/main_loop.h"

namespace window_test {

inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return testsupport::runMainLoopUntil(done, limit);
}

// A new device object for SANE's "test:0" (a failure when there is none).
inline std::shared_ptr<SCPScanDevice> saneTestDevice() {
  auto browser = SCPDeviceBrowser::sharedBrowser();
  EXPECT_TRUE(spinUntil([&] { return browser->didEnumerateLocalDevices(); }));
  for (const auto& d : browser->prioritizedDevices())
    if (d->info().driverName == "test:0") return SCPScanDevice::scanDeviceWithICDevice(d);
  ADD_FAILURE() << "no test:0";
  return nullptr;
}

}  // namespace window_test
