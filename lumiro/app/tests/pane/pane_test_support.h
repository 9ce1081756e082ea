// What the Scan to Computer pane's tests share: Lumiro's own bundle (the
// real Tolvane as its helper) as main bundle, a private home, session bus and
// scan folder, SANE's test scanner described as one of the maker's network
// scanners with a Scan to Computer table, the application delegate with a
// main window double and Preferences on the scanner's pane.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>

#include "appkit/animation.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/window.h"
#include "desktop/running_applications.h"
#include "foundation/bundle.h"
#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCPreferenceWindowController.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SCScanWorkflowPreferenceController.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPScanDevice.h"
#include "../shell/preferences_doubles.h"
#include "testsupport/testsupport.h"

namespace pane_test {

inline const char* const kDevice = "dnssd://QX%20Ossa%20Test._uscan._tcp.local./?bidi";

// The main window double, with a scan that may be under way.
class MainWindow : public preferences_test::MainWindow {
 public:
  bool isScanInProgress() override { return scanning; }
  bool scanning = false;
};

// Action ID -> shortcut name ID: the IDs sort otherwise than the names.
inline foundation::Dictionary shortcutActions() {
  return foundation::Dictionary{{"ScanToApplication", "NameScanToApplication"},
                                {"ScanToEmail", "NameScanToEmail"},
                                {"ScanToFile", "NameScanToFile"},
                                {"ScanPhoto", "NameScanPhoto"}};
}

class PaneTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    AppKitTest::SetUp();
    testsupport::makeDirectories(home.root() + "/system-data/applications");
    testsupport::makeDirectories(scans());
    foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(LUMIRO_PRODUCT_BUNDLE));
    foundation::UserDefaults::resetStandard();
    // Tolvane's log in a file of the test; it quits 1.5 s after its last task.
    ASSERT_TRUE(foundation::writePropertyListFile(
        foundation::UserDefaults::pathForDomain("com.qx.tolvane"),
        foundation::Value(foundation::Dictionary{
            {"log-level", "debug"}, {"log-file-path", tolvaneLog()}, {"IdleTerminationDelay", 1.5}})));
    describeTestScanner();

    application = SCApplicationController::create();
    main = std::make_shared<MainWindow>();
    mainWindow = appkit::Window::create(foundation::Rect(100, 100, 800, 600));
    mainWindow->setTitle("Lumiro");
    application->setScanWindowController(main);
    application->setScanWindow(mainWindow);
    app->setDelegate(application);
    preferences = std::make_shared<SCPreferenceWindowController>();
    application->setScanPreferenceController(preferences);
  }
  void TearDown() override {
    if (HasFailure() && testsupport::fileExists(tolvaneLog()))
      std::fprintf(stderr, "Tolvane's log:\n%s\n", testsupport::readFile(tolvaneLog()).c_str());
    for (auto& tolvane : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(tolvane.processIdentifier, SIGTERM);
    appkit::AnimationContext::finishAllForTesting();
    preferences.reset();
    app->setDelegate(nullptr);
    application.reset();
    AppKitTest::TearDown();
    foundation::UserDefaults::resetStandard();
    foundation::Bundle::setMainBundleForTesting(nullptr);
  }

  // test:0 as a network scanner of the maker, driven by the maker's module,
  // with its Scan to Computer table in its description (or else in the
  // module's Info.plist).
  void describeTestScanner(bool tableInModule = false) {
    std::string module = home.root() + "/Modules/QX Network Scanner.bundle";
    testsupport::makeDirectories(module + "/Contents");
    foundation::Dictionary info{{"CFBundleIdentifier", "com.qx.imagecapture.network"}};
    const foundation::Dictionary table{{"GroupScanToComputer", shortcutActions()}};
    if (tableInModule) info.set(kSCPScanShortcutInfoKey, table);
    ASSERT_TRUE(foundation::writePropertyListFile(module + "/Contents/Info.plist", foundation::Value(info)));
    foundation::Dictionary test0{{"name", "QX Ossa Test"},
                                 {"serialNumber", "TEST0"},
                                 {"transport", "TCP/IP"},
                                 {"bonjourServiceName", "QX Ossa Test"},
                                 {"bonjourServiceType", "_uscan._tcp."},
                                 {"modulePath", module}};
    if (!tableInModule) test0.set("scanShortcutInfo", table);
    ASSERT_TRUE(foundation::writePropertyListFile(sane.configDir() + "/qx-devices.plist",
                                                  foundation::Value(foundation::Dictionary{{"test:0", test0}})));
  }

  // The test scanner as the capture framework makes it from the device list.
  std::shared_ptr<SCPScanDevice> testScanner() {
    auto browser = SCPDeviceBrowser::sharedBrowser();
    std::shared_ptr<imagecapture::Device> found;
    EXPECT_TRUE(runMainLoopUntil([&] { return (found = browser->deviceMatchingURL(kDevice)) != nullptr; }, 20));
    return found ? SCPScanDevice::scanDeviceWithICDevice(found) : nullptr;
  }

  // Preferences on the Scan to Computer pane of the scanner.
  std::shared_ptr<SCScanWorkflowPreferenceController> showPane(const std::shared_ptr<SCPScanDevice>& device) {
    main->setCurrentScanDevice(device);
    application->showPreferenceToolbarItemWithIdentifier("Scan to Computer");
    appkit::AnimationContext::finishAllForTesting();
    return preferences->scanWorkflowPreferenceController();
  }

  // The names of the outline's rows, top to bottom.
  static std::vector<std::string> rowNames(const SCScanWorkflowPreferenceController& pane) {
    std::vector<std::string> names;
    auto& outline = *pane.workflowsOutlineView();
    for (long row = 0; row < outline.numberOfRows(); ++row)
      names.push_back(outline.itemAtRow(row)->representedObject->valueForKey("name").stringValue());
    return names;
  }
  static std::shared_ptr<SCScanWorkflow> taskNamed(const SCScanWorkflowPreferenceController& pane,
                                                   const std::string& name) {
    auto& outline = *pane.workflowsOutlineView();
    for (long row = 0; row < outline.numberOfRows(); ++row) {
      auto task = std::dynamic_pointer_cast<SCScanWorkflow>(outline.itemAtRow(row)->representedObject);
      if (task && task->name() == name) return task;
    }
    return nullptr;
  }

  std::string scans() const { return home.root() + "/Scans"; }
  std::string tolvaneLog() const { return home.root() + "/tolvane.log"; }
  // The visible files under a folder.
  static std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); it.increment(ec))
      if (it->is_regular_file() && it->path().filename().string().front() != '.') out.push_back(it->path().string());
    return out;
  }

  testsupport::TempHome home;
  testsupport::SessionBus bus;
  testsupport::ScopedEnv dataDirs{"XDG_DATA_DIRS", home.root() + "/system-data"};
  testsupport::ScopedEnv tmp{"TMPDIR", home.root()};
  testsupport::SaneTestBackend sane;
  std::shared_ptr<SCApplicationController> application;
  std::shared_ptr<MainWindow> main;
  std::shared_ptr<appkit::Window> mainWindow;
  std::shared_ptr<SCPreferenceWindowController> preferences;
};

}  // namespace pane_test
