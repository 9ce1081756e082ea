// The capture framework, as Lumiro uses it, with the maker's network scanner
// reached driverless: SANE's real airscan backend talking eSCL to the test
// scanner on loopback, written into airscan.conf. The shared browser lists it
// under its model name with its serial number and Scan to Computer tasks, the
// device manager reads its flatbed and feeder, and an automatic pass with an
// empty feeder scans the glass.
#include <algorithm>

#include "../capture_support.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPDeviceManager.h"
#include "testsupport/escl_scanner.h"
#include "testsupport/testsupport.h"

using namespace capture_test;
using testsupport::EsclScanner;

namespace {

// One private home, scanner and SANE configuration for the program, made
// before the shared browser starts: SANE reads its configuration once.
class EsclCaptureEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!testsupport::saneAirscanInstalled()) return;
    home = std::make_unique<testsupport::TempHome>();
    peer = std::make_unique<EsclScanner>();
    sane = std::make_unique<testsupport::SaneAirscanBackend>(peer.get());
  }
  void TearDown() override {
    sane.reset();
    peer.reset();
    home.reset();
  }
  std::unique_ptr<testsupport::TempHome> home;
  std::unique_ptr<EsclScanner> peer;
  std::unique_ptr<testsupport::SaneAirscanBackend> sane;
};
auto* const environment =
    static_cast<EsclCaptureEnvironment*>(::testing::AddGlobalTestEnvironment(new EsclCaptureEnvironment));

struct ManagerRecorder : SCPDeviceManagerDelegate {
  bool updated = false;
  std::optional<foundation::Error> error;
  void deviceManagerDidUpdateDevice(SCPDeviceManager&, const std::shared_ptr<SCPScanDevice>&,
                                    const foundation::Error* e) override {
    updated = true;
    if (e) error = *e;
  }
};

TEST(CaptureEsclTest, TheScannerIsListedWithItsIdentityTasksAndUnitsAndAutomaticFindsTheGlass) {
  if (!environment->peer) GTEST_SKIP() << "sane-airscan is not installed";
  auto browser = SCPDeviceBrowser::sharedBrowser();
  ASSERT_TRUE(spinUntil([&] { return browser->didEnumerateLocalDevices(); }));
  ASSERT_EQ(browser->prioritizedDevices().size(), 1u);
  auto ic = browser->prioritizedDevices().front();
  EXPECT_EQ(ic->name(), "QX Ossa 300");

  auto device = SCPScanDevice::scanDeviceWithICDevice(ic);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->deviceName(), "QX Ossa 300");
  EXPECT_EQ(device->modelName(), std::optional<std::string>("QX Ossa 300"));
  EXPECT_EQ(device->serialNumber(), std::optional<std::string>("OS300-0042"));
  EXPECT_EQ(device->uri(), "dnssd://QX%20Ossa%20Office._uscan._tcp.local./?bidi");
  ASSERT_TRUE(device->scanShortcutInfo());
  EXPECT_EQ(*device->scanShortcutInfo(), driverlessScanShortcutInfo());
  EXPECT_FALSE(device->isOCRSupported());  // not the maker's own module
  EXPECT_EQ(browser->deviceMatchingURL(device->uri()), ic);

  // The device manager reads its units through a session.
  auto manager = SCPDeviceManager::create();
  auto managed = std::make_shared<ManagerRecorder>();
  manager->setDelegate(managed);
  manager->setCurrentDevice(device);
  ASSERT_TRUE(spinUntil([&] { return managed->updated; }));
  ASSERT_FALSE(managed->error) << managed->error->description();
  EXPECT_TRUE(device->capabilities().contains(kSCMCapabilityFlatBed));
  EXPECT_TRUE(device->capabilities().contains(kSCMCapabilityDocumentFeeder));

  // Automatic with an empty feeder (the backend has no paper sensor): the glass.
  auto recorder = std::make_shared<CaptureRecorder>();
  auto controller = SCPScanCaptureController::initWithScanPreset(
      SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceAutomatic}, {kSCMResolutionOptionName, 75},
                                           {kSCMModeOptionName, kSCMModeGrayscale}}),
      device);
  controller->setDelegate(recorder);
  controller->capture();
  ASSERT_TRUE(spinUntil([&] { return recorder->completions > 0; }, std::chrono::seconds(60)));
  EXPECT_FALSE(recorder->error) << recorder->error->description();
  ASSERT_EQ(recorder->pagePaths().size(), 1u);
  EXPECT_EQ(EsclScanner::pageNumbersOfFile(recorder->pagePaths()[0]), std::vector<int>{1});
  EXPECT_EQ(environment->peer->jobSources(), (std::vector<std::string>{"Platen"}));
  EXPECT_EQ(recorder->info.get(kSCMUsedSourceKey).integerValue(), int(imagecapture::FunctionalUnitType::Flatbed));
}

}  // namespace
