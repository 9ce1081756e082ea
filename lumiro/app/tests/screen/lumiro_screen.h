// What the tests of Lumiro itself on screen share: an isolated desktop with
// SANE's test scanner, the test scanner stored as Lumiro's scanner, the
// places of the banner's controls, and pictures that hold GTK's menus.
#pragma once

#include <csignal>

#include "../shell/shell_test_support.h"
#include "appkit/image.h"
#include "appkit/pop_up_button.h"
#include "desktop/running_applications.h"
#include "lumiro/app/SCScanBannerController.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPDeviceManager.h"
#include "screen_fixture.h"

namespace lumiro::screen {

class LumiroScreenTest : public ScreenTest {
 protected:
  void TearDown() override {
    for (auto& tolvane : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(tolvane.processIdentifier, SIGTERM);
    testsupport::waitUntil([] { return !desktop::isApplicationRunning("com.qx.tolvane"); }, seconds(5));
    appkit::Image::resetNamedImagesForTesting();
  }

  // Stores SANE's test scanner "test:0" as the scanner Lumiro starts with.
  static void storeTestScanner() {
    auto browser = SCPDeviceBrowser::sharedBrowser();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
          return browser->didEnumerateLocalDevices();
        },
        seconds(20), std::chrono::milliseconds(1)));
    std::shared_ptr<imagecapture::Device> test;
    for (const auto& d : browser->prioritizedDevices())
      if (d->info().driverName == "test:0") test = d;
    ASSERT_TRUE(test);
    auto manager = SCPDeviceManager::create();
    manager->setCurrentDevice(SCPScanDevice::scanDeviceWithICDevice(test));
    manager->storeCurrentDevice();
  }

  // Starts Lumiro on the X server; its main window's id (empty when it did
  // not come).
  std::string startLumiro(testsupport::ChildProcess& lumiro, const std::string& title = "Lumiro.*",
                          std::vector<std::string> arguments = {}, std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> argv{shell_test::lumiroProgram(), "-AppKitWindowBackend", "gtk"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    environment.emplace("QX_TOLVANE_IDLE_SECONDS", "30");
    lumiro = start(argv, environment);
    return x.waitForWindow(title);
  }

  // Where the banner's scanner or preset pop-up lies in the main window's
  // content (top-left coordinates): the banner spans the top of the content.
  static foundation::Rect popUpPlace(bool scanner) {
    auto banner = SCScanBannerController::create();
    banner->loadViewIfNeeded();
    const foundation::Rect f = (scanner ? banner->scannerPopUp() : banner->presetPopUp())->frame();
    return foundation::Rect(f.minX(), SCScanBannerController::kBannerHeight - f.maxY(), f.width(), f.height());
  }


  shell_test::IsolatedDesktop desktop;
  testsupport::SaneTestBackend sane;
};

}  // namespace lumiro::screen
