// The capture framework with fake scanners: flatbed fallback, manual duplex,
// a scanner that vanishes, the device manager's capability read and its
// cancellation, device archives, and presets stored per device.
#include "capture_support.h"
#include "foundation/notification_center.h"
#include "imagecapture/fake_scanner.h"
#include "imaging/image_file.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPDeviceManager.h"
#include "scancapture/SCPPresetManager.h"

using namespace capture_test;
using imagecapture::FakeScannerSpec;
using imagecapture::FakeScanners;

namespace {

// Runs the capture classes against scanners that each test describes in a FakeScannerSpec.
// addFake() plugs the scanner in and waits for the shared browser to list it; runPass() then
// drives one capture on the main run loop and leaves the outcome in recorder, where the tests read
// callback order, codes and images. A recorder adds up over its whole life, so a test puts in a
// new one before each further pass. The device and preset manager tests work the same way: call,
// spin the run loop where an answer comes later, then inspect. The fakes are shared by the whole
// process, so TearDown() unplugs them.
class CaptureFakeTest : public ::testing::Test {
 protected:
  void TearDown() override { FakeScanners::removeAll(); }

  // Takes the spec by value and overwrites its size and resolutions, so a test cannot choose
  // those. Afterwards ic is the scanner added last; a test with two scanners has to keep the first
  // one itself. The wait matters because the browser learns of a new scanner only while the run
  // loop turns.
  std::shared_ptr<SCPScanDevice> addFake(FakeScannerSpec spec) {
    spec.widthMM = spec.heightMM = 20;
    spec.resolutions = {50, 100};
    spec.defaultResolution = 50;
    ic = FakeScanners::add(spec);
    EXPECT_TRUE(spinUntil([&] { return SCPDeviceBrowser::sharedBrowser()->deviceMatchingURL(canonicalDeviceURI(*ic)) != nullptr; }));
    return SCPScanDevice::scanDeviceWithICDevice(ic);
  }
  // Waits for the first completion, then spins 30 ms more so that a wrongly repeated completion
  // would be counted too. With a recorder that has already completed, the wait would end at once
  // and check the old pass. A failed ASSERT leaves only this method, not the calling test.
  void runPass(const std::shared_ptr<SCPScanPreset>& preset, const std::shared_ptr<SCPScanDevice>& device) {
    controller = SCPScanCaptureController::initWithScanPreset(preset, device);
    controller->setDelegate(recorder);
    controller->capture();
    ASSERT_TRUE(spinUntil([&] { return recorder->completions > 0; }));
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(recorder->completions, 1);
  }

  std::shared_ptr<imagecapture::ScannerDevice> ic;
  std::shared_ptr<SCPScanCaptureController> controller;
  std::shared_ptr<CaptureRecorder> recorder = std::make_shared<CaptureRecorder>();
};

TEST_F(CaptureFakeTest, EmptyFeederFallsBackToTheFlatbedWhenAllowed) {
  FakeScannerSpec spec;
  spec.feeder = true;
  spec.documentLoaded = false;
  auto device = addFake(spec);
  auto preset = SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceDocumentFeeder}, {kSCMResolutionOptionName, 100}});

  // The recorder's fallbackAnswer is still unset here, which counts as no.
  runPass(preset, device);  // not allowed: the pass fails before scanning
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->code(), kSCMFeederEmptyErrorCode);
  EXPECT_TRUE(recorder->info.get(kSCMInitiateScanErrorKey).boolValue());

  recorder = std::make_shared<CaptureRecorder>();
  recorder->fallbackAnswer = true;
  runPass(preset, device);
  EXPECT_FALSE(recorder->error);
  // The delegate is asked and told about the change of unit before didStartScan, so the scan it
  // sees starting is already the flatbed's. "end 3" is the status of a flatbed page.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"willBegin", "shouldFallback", "didFallback", "didStartScan",
                                                        "processing", "image", "end 3", "complete"}));
  // 0 is the flatbed's unit type.
  EXPECT_EQ(recorder->info.get(kSCMUsedSourceKey).integerValue(), 0);
}

TEST_F(CaptureFakeTest, AutomaticSourceTakesTheFeederWhenItHoldsPaper) {
  struct Case {
    bool feeder, loaded;
    imagecapture::FunctionalUnitType used;
  };
  using imagecapture::FunctionalUnitType;
  // Feeder with paper, feeder without paper, no feeder: only the first may use the feeder. It gets
  // one sheet, so all three cases deliver exactly one image.
  for (const Case& c : {Case{true, true, FunctionalUnitType::DocumentFeeder}, Case{true, false, FunctionalUnitType::Flatbed},
                        Case{false, false, FunctionalUnitType::Flatbed}}) {
    SCOPED_TRACE(std::to_string(c.feeder) + std::to_string(c.loaded));
    FakeScannerSpec spec;
    spec.feeder = c.feeder;
    spec.feederSheets = 1;
    spec.documentLoaded = c.loaded;
    auto device = addFake(spec);
    recorder = std::make_shared<CaptureRecorder>();
    runPass(SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceAutomatic}}), device);
    EXPECT_FALSE(recorder->error);
    EXPECT_EQ(recorder->images.size(), 1u);
    EXPECT_EQ(recorder->info.get(kSCMUsedSourceKey).integerValue(), int(c.used));
    // TearDown() runs once per test, not per case, so the loop unplugs its scanner before the next
    // one is added.
    FakeScanners::removeAll();
  }
}

TEST_F(CaptureFakeTest, AutomaticSourceScansTheGlassWhenAFeederWithoutSensorIsEmpty) {
  // The feeder cannot tell and says loaded; its first read finds no paper.
  FakeScannerSpec spec;
  spec.feeder = true;
  // documentLoaded is left at its default here, unlike in the fallback test above, so the shortage
  // shows up only when the feeder is read.
  spec.feederSheets = 0;
  auto device = addFake(spec);
  runPass(SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceAutomatic}}), device);
  // The streamed text is evaluated only when the expectation fails, that is when error holds a
  // value; on success the empty optional is not dereferenced.
  EXPECT_FALSE(recorder->error) << recorder->error->description();
  EXPECT_EQ(recorder->images.size(), 1u);
  EXPECT_EQ(recorder->info.get(kSCMUsedSourceKey).integerValue(), int(imagecapture::FunctionalUnitType::Flatbed));
  // Neither shouldFallback nor didFallback appears: with the automatic source the change to the
  // glass happens without the delegate. didStartScan comes once although two units were tried.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"willBegin", "didStartScan", "processing", "image", "end 3",
                                                        "complete"}));
  EXPECT_EQ(recorder->ends.back().get(kSCMScanJobStatusKey).integerValue(), kSCMScanJobStatusFlatbedPageDone);

  // Once only, and never for a feeder asked for by name.
  recorder = std::make_shared<CaptureRecorder>();
  runPass(SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceDocumentFeeder}}), device);
  ASSERT_TRUE(recorder->error);
  // This is the scanner's own error from reading, not kSCMFeederEmptyErrorCode, which the fallback
  // test gets from a feeder that reports itself empty before the scan.
  EXPECT_EQ(recorder->error->code(), imagecapture::kErrorNoDocuments);
  EXPECT_TRUE(recorder->images.empty());
}

TEST_F(CaptureFakeTest, TheMakersScannersOnAGenericNetworkDriverOfferTheStandardTasks) {
  struct Case {
    const char* vendor;
    bool generic;
    bool tasks;
  };
  // Both conditions are needed: the vendor must be QX and the driver the system's generic one. An
  // empty vendor name does not count as a match, and QX with its own driver gets no tasks from
  // here.
  for (const Case& c : {Case{"QX", true, true}, Case{"Acme", true, false}, Case{"", true, false}, Case{"QX", false, false}}) {
    SCOPED_TRACE(std::string(c.vendor) + (c.generic ? " generic" : " own"));
    FakeScannerSpec spec;
    spec.name = std::string("Net ") + c.vendor;
    spec.vendorName = c.vendor;
    spec.transport = imagecapture::TransportType::TCPIP;
    spec.bonjourServiceName = spec.name;
    spec.bonjourServiceType = "_uscan._tcp.";
    spec.systemNetworkDriver = c.generic;
    auto device = addFake(spec);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->scanShortcutInfo().has_value(), c.tasks);
    if (c.tasks) {
      EXPECT_EQ(*device->scanShortcutInfo(), driverlessScanShortcutInfo());
    }
    FakeScanners::removeAll();
  }
}

TEST_F(CaptureFakeTest, ManualDuplexRunsASecondPassWhenAsked) {
  FakeScannerSpec spec;
  spec.feeder = true;
  spec.feederSheets = 2;
  auto device = addFake(spec);
  auto preset = SCPScanPreset::presetWithParameters(
      {{kSCMSourceOptionName, kSCMSourceDocumentFeeder}, {kSCMDuplexOptionName, kSCMDuplexManual},
       {kSCMOrientationOptionName, kSCMOrientationLandscape}});
  recorder->duplexAnswer = true;
  // The stack is turned over when the question comes: loaded while the
  // first pass still feeds, the sheets would join that pass.
  recorder->onSecondPassQuestion = [&] { FakeScanners::loadFeeder(ic, 2); };
  // Two sheets are fed, the question arrives, the callback loads two more, and the second pass
  // feeds those: 2 + 2 = 4 images but a single completion. Each side ends with its own
  // didEndScanJob, status 5 with a page count of 2 and then status 6.
  runPass(preset, device);
  EXPECT_FALSE(recorder->error);
  ASSERT_EQ(recorder->images.size(), 4u);
  ASSERT_EQ(recorder->ends.size(), 2u);
  EXPECT_EQ(recorder->ends[0].get(kSCMScanJobStatusKey).integerValue(), 5);
  EXPECT_EQ(recorder->ends[0].get(kSCMScanPageCountKey).integerValue(), 2);
  EXPECT_EQ(recorder->ends[1].get(kSCMScanJobStatusKey).integerValue(), 6);
  // The orientation of the preset travels in the page files.
  auto props = imaging::readImageProperties(recorder->pagePaths()[0]);
  EXPECT_EQ(props->orientation, 6);
}

TEST_F(CaptureFakeTest, VanishingScannerEndsThePassWithAnError) {
  FakeScannerSpec spec;
  // The page takes 30 seconds, so the scanner is pulled while its first page is still outstanding.
  spec.pageDelaySeconds = 30;
  auto device = addFake(spec);
  controller = SCPScanCaptureController::initWithScanPreset(SCPScanPreset::create(), device);
  controller->setDelegate(recorder);
  controller->capture();
  // Removing the scanner before this callback would test a failure to start instead of a scan that
  // breaks off.
  ASSERT_TRUE(spinUntil([&] { return !recorder->events.empty() && recorder->events.back() == "didStartScan"; }));
  FakeScanners::remove(ic);
  ASSERT_TRUE(spinUntil([&] { return recorder->completions > 0; }));
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->code(), imagecapture::kErrorDeviceNotFound);
  // A second capture on a device that is gone fails at once, without hanging.
  recorder = std::make_shared<CaptureRecorder>();
  // device still wraps the removed scanner. The code differs from the one above: the first pass
  // lost its scanner midway, this one finds none to begin with.
  runPass(SCPScanPreset::create(), device);
  EXPECT_EQ(recorder->error->code(), kSCMNoDeviceErrorCode);
}

// Logs the start and end of each capability read. errors gets one entry per finished read, nullopt
// for success, so its size tells a waiting test how many reads have ended.
struct ManagerRecorder : SCPDeviceManagerDelegate {
  std::vector<std::string> events;
  std::vector<std::optional<foundation::Error>> errors;
  void deviceManagerWillUpdateDevice(SCPDeviceManager&, const std::shared_ptr<SCPScanDevice>& d) override {
    events.push_back("will " + d->deviceName());
  }
  void deviceManagerDidUpdateDevice(SCPDeviceManager&, const std::shared_ptr<SCPScanDevice>& d,
                                    const foundation::Error* e) override {
    events.push_back("did " + d->deviceName());
    errors.push_back(e ? std::optional<foundation::Error>(*e) : std::nullopt);
  }
};

TEST_F(CaptureFakeTest, DeviceManagerReadsCapabilitiesAndASwitchCancelsTheRead) {
  FakeScannerSpec slow;
  slow.name = "Slow";
  // Opening takes 0.3 seconds, and the run loop does not turn between the two setCurrentDevice()
  // calls, so the switch reaches the first read before it can finish.
  slow.openDelaySeconds = 0.3;
  auto slowDevice = addFake(slow);
  FakeScannerSpec duplex;
  duplex.name = "Duplex";
  duplex.feeder = true;
  duplex.duplex = true;
  auto duplexDevice = addFake(duplex);

  auto manager = SCPDeviceManager::create();
  auto r = std::make_shared<ManagerRecorder>();
  manager->setDelegate(r);
  EXPECT_TRUE(SCPDeviceManager::deviceNeedsUpdate(slowDevice));
  manager->setCurrentDevice(slowDevice);
  manager->setCurrentDevice(duplexDevice);
  ASSERT_TRUE(spinUntil([&] { return r->errors.size() == 2; }));
  // The cancelled read is closed with its own "did" before the next "will", so reads never overlap
  // for the delegate. Both reads report an end, hence the wait for two errors entries.
  EXPECT_EQ(r->events, (std::vector<std::string>{"will Slow", "did Slow", "will Duplex", "did Duplex"}));
  ASSERT_TRUE(r->errors[0]);
  EXPECT_EQ(r->errors[0]->domain(), kSCMDeviceManagerErrorDomain);
  EXPECT_EQ(r->errors[0]->code(), kSCMDeviceUpdateCanceledErrorCode);
  EXPECT_FALSE(r->errors[1]);
  EXPECT_FALSE(SCPDeviceManager::deviceNeedsUpdate(duplexDevice));
  const auto& caps = duplexDevice->capabilities();
  EXPECT_TRUE(caps.get(kSCMCapabilityDocumentFeeder)[kSCMCapabilityDuplexSupported].boolValue());
  EXPECT_EQ(caps.get(kSCMCapabilitySupportedScanSources).array()->size(), 2u);

  // The device is remembered for the next manager.
  manager->storeCurrentDevice();
  auto next = SCPDeviceManager::create();
  ASSERT_TRUE(next->currentDevice());
  EXPECT_TRUE(next->currentDevice()->isEqual(*duplexDevice));
  // The remembered device comes back equal and without the need for another capability read.
  EXPECT_FALSE(SCPDeviceManager::deviceNeedsUpdate(next->currentDevice()));
}

TEST_F(CaptureFakeTest, DeviceArchiveGivesAnEqualSeparateDevice) {
  FakeScannerSpec spec;
  spec.serialNumber = "SN-42";
  auto device = addFake(spec);
  // The group's name and its actions turn into nested keys: groupNameID "G1" with action "A1" set
  // to "S1" is read back as scanShortcutInfo()["G1"]["A1"]. The archive has to carry this along.
  device->setWorkflowGroups({foundation::Dictionary{{"groupNameID", "G1"}, {"actions", foundation::Dictionary{{"A1", "S1"}}}}});
  auto copy = SCPScanDevice::initWithArchive(device->propertyListRepresentation());
  // Compares the pointers, so the archive must give a new object; isEqual() then compares what the
  // objects stand for.
  EXPECT_NE(copy, device);
  EXPECT_TRUE(copy->isEqual(*device));
  EXPECT_EQ(copy->serialNumber(), std::optional<std::string>("SN-42"));
  EXPECT_EQ(copy->scanShortcutInfo()->get("G1")["A1"].stringValue(), "S1");
  auto blank = SCPScanDevice::create();
  EXPECT_FALSE(blank->serialNumber());
  // The URI alone is enough to tie a blank device to the plugged-in scanner, found here as the
  // very same object.
  blank->setUri(device->uri());
  EXPECT_EQ(blank->icDeviceRep(), ic);
}

TEST_F(CaptureFakeTest, PresetsAreKeptPerDevice) {
  FakeScannerSpec a, b;
  a.name = "A";
  b.name = "B";
  b.feeder = true;
  auto deviceA = addFake(a);
  auto icA = ic;
  auto deviceB = addFake(b);
  // Reads the capabilities of both devices first, since the feeder checks below depend on what the
  // device is known to offer. The wait keeps each manager and its recorder alive until its read
  // has ended.
  for (auto& d : {deviceA, deviceB}) {
    auto m = SCPDeviceManager::create();
    auto r = std::make_shared<ManagerRecorder>();
    m->setDelegate(r);
    m->setCurrentDevice(d);
    ASSERT_TRUE(spinUntil([&] { return !r->errors.empty(); }));
  }
  int notices = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
      kSCMPresetDidFinishUpdatingNotificationName, nullptr, [&](const foundation::Notification&) { ++notices; });

  auto manager = SCPPresetManager::create();
  manager->updateWithDevice(deviceA);
  // The run loop has not turned since updateWithDevice(), so the notification is posted within
  // that call.
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(manager->currentPreset()->name(), kSCMStandardPresetName);
  // A device without feeder cannot scan from one.
  auto source = manager->currentPreset()->option(kSCMSourceOptionName);
  EXPECT_FALSE(source->choiceWithValue(kSCMSourceDocumentFeeder)->isEnabled());
  manager->currentPreset()->option(kSCMModeOptionName)->selectChoiceWithValue(kSCMModeGrayscale);
  ASSERT_TRUE(manager->savePresetWithName("Gray documents"));
  manager->updateLastUsedPresetWithPreset(manager->currentPreset());

  // A second manager sees only what the first one stored, so the list below proves that saving and
  // the last used preset went through the defaults and not through shared objects.
  auto again = SCPPresetManager::create();
  again->updateWithDevice(deviceA);
  auto names = again->availablePresets();
  std::vector<std::string> shown;
  for (const auto& p : names) shown.push_back(p->localizedName());
  EXPECT_EQ(shown, (std::vector<std::string>{"Standard", "Last Used", kSCMPlaceholderPresetName, "Gray documents"}));
  again->selectPresetWithName("Gray documents");
  EXPECT_EQ(again->currentPreset()->valueOf(kSCMModeOptionName).integerValue(), kSCMModeGrayscale);
  EXPECT_TRUE(again->renamePresetWithName("Grey"));
  // The standard preset's name is reserved: saving under it is refused.
  EXPECT_FALSE(again->savePresetWithName(kSCMStandardPresetName));

  auto other = SCPPresetManager::create();
  other->updateWithDevice(deviceB);
  EXPECT_EQ(other->availablePresets().size(), 1u);  // nothing stored for B
  EXPECT_TRUE(other->currentPreset()->option(kSCMSourceOptionName)->choiceWithValue(kSCMSourceDocumentFeeder)->isEnabled());

  // Round trip of the stored form.
  auto p = SCPScanPreset::presetWithParameters({{kSCMResolutionOptionName, 100}, {kSCMDuplexOptionName, true},
                                                {kSCMCropOptionName, kSCMMetricCropSizeA4}});
  // The duplex option goes in as the boolean true and comes out of the stored form as
  // kSCMDuplexOn, yet both presets count as equal settings.
  auto q = SCPScanPreset::presetWithParameters(p->propertyListRepresentation());
  EXPECT_TRUE(q->isScanSettingsEqualToSettingsFromPreset(*p));
  EXPECT_EQ(q->valueOf(kSCMDuplexOptionName).integerValue(), kSCMDuplexOn);
  // Setting a document type rewrites the crop option, here from A4 to US Letter, and that one
  // difference is enough to make the settings unequal.
  q->setDocumentType(imagecapture::kDocumentTypeUSLetter);
  EXPECT_EQ(q->valueOf(kSCMCropOptionName).integerValue(), kSCMUSCropSizeUSLetter);
  EXPECT_FALSE(q->isScanSettingsEqualToSettingsFromPreset(*p));
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
  (void)icA;
}

}  // namespace
