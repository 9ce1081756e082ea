// The scanners the window tests use: SANE's test scanner as the capture
// framework sees it, found by the shared device browser.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPScanDevice.h"
#include "window_test_support.h"

namespace window_test {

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
