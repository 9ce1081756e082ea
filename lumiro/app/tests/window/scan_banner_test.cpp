// The scanner banner over the capture framework: switching to SANE's test
// scanner through the connecting state, Cancel while connecting, a scanner
// whose read fails, presets, the stored state and the scan request.
#include <gtest/gtest.h>

#include <chrono>

#include "appkit/button.h"
#include "appkit/image_view.h"
#include "appkit/pop_up_button.h"
#include "appkit/tab_view.h"
#include "appkit/text_field.h"
#include "foundation/run_loop.h"
#include "testsupport/main_loop.h"
#include "foundation/user_defaults.h"
#include "imagecapture/fake_scanner.h"
#include "lumiro/app/SCScanBannerController.h"
#include "capture_devices.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"

namespace {

using imagecapture::FakeScanners;
using imagecapture::FakeScannerSpec;

using window_test::saneTestDevice;
using window_test::spinUntil;

// Keeps what the banner reports, in order. A device switch gives a "will" and later a "did" entry.
// Each "did" adds exactly one entry to the errors, empty on success, so a test waits for the end
// of the first read by waiting for one error entry.
struct BannerRecorder : SCScanBannerControllerDelegate {
  std::vector<std::string> events;
  std::vector<std::optional<foundation::Error>> errors;
  std::vector<std::string> tabsAtWill;
  std::shared_ptr<SCPScanDevice> scanDevice;
  std::shared_ptr<SCPScanPreset> scanPreset;
  void scanBannerControllerDidRequestScanFromDevice(SCScanBannerController&, const std::shared_ptr<SCPScanDevice>& d,
                                                    const std::shared_ptr<SCPScanPreset>& p) override {
    events.push_back("scan");
    scanDevice = d;
    scanPreset = p;
  }
  void scanBannerControllerWillUpdateDevice(SCScanBannerController& b, const std::shared_ptr<SCPScanDevice>& d) override {
    events.push_back("will " + d->deviceName());
    // The tab is noted at the moment of the call, since by the time a test looks the banner may
    // have switched back.
    tabsAtWill.push_back(b.currentBannerIdentifier());
  }
  void scanBannerControllerDidUpdateDevice(SCScanBannerController&, const std::shared_ptr<SCPScanDevice>& d,
                                           const foundation::Error* e) override {
    events.push_back("did " + d->deviceName());
    // The error is copied, as the pointer is only known to be good during the call; null means
    // that the read succeeded.
    errors.push_back(e ? std::optional<foundation::Error>(*e) : std::nullopt);
  }
};

class ScanBannerTest : public ::testing::Test {
 protected:
  // The delegate is set before anything is chosen so that no report is missed, and the view is
  // loaded so that the buttons and pop-ups exist.
  void SetUp() override {
    banner = SCScanBannerController::create();
    banner->setDelegate(&recorder);
    banner->loadViewIfNeeded();
  }
  // The fake scanners are held outside the fixture, so one left behind would turn up in the next
  // test.
  void TearDown() override { FakeScanners::removeAll(); }

  // The size and the resolutions are overwritten whatever the caller put in the spec, so only the
  // name, delays and errors of a spec matter. The wait is needed because the browser learns of a
  // new scanner through the main loop.
  static std::shared_ptr<SCPScanDevice> fake(FakeScannerSpec spec) {
    spec.widthMM = spec.heightMM = 20;
    spec.resolutions = {50, 100};
    spec.defaultResolution = 50;
    auto ic = FakeScanners::add(spec);
    EXPECT_TRUE(spinUntil(
        [&] { return SCPDeviceBrowser::sharedBrowser()->deviceMatchingURL(canonicalDeviceURI(*ic)) != nullptr; }));
    return SCPScanDevice::scanDeviceWithICDevice(ic);
  }

  std::shared_ptr<SCScanBannerController> banner;
  BannerRecorder recorder;
};

TEST_F(ScanBannerTest, SwitchingToTheTestScannerConnectsThenFitsThePresets) {
  auto device = saneTestDevice();
  ASSERT_TRUE(device);
  // Another test in this process may have read the shared test scanner
  // already: start from a device whose units are still unknown.
  device->setCapabilities({});
  ASSERT_TRUE(SCPDeviceManager::deviceNeedsUpdate(device));
  std::vector<std::string> tabs;
  // Records every tab the banner goes through, including one that would be gone again by the time
  // the wait ends.
  auto watch = banner->observe("currentBannerIdentifier", foundation::ObservingOptions::None,
                               [&](const foundation::KeyValueChange&) { tabs.push_back(banner->currentBannerIdentifier()); });

  banner->setCurrentScanDevice(device);
  EXPECT_EQ(banner->currentScanDevice(), device);
  EXPECT_EQ(banner->selectedDeviceMenuTitle(), device->deviceName());
  ASSERT_TRUE(spinUntil([&] { return recorder.errors.size() == 1; }));
  // Exactly one update was announced, and the connection tab was already showing when it was.
  EXPECT_EQ(recorder.tabsAtWill, (std::vector<std::string>{kSCDeviceConnectionTab}));
  EXPECT_FALSE(recorder.errors[0]) << recorder.errors[0]->description();
  EXPECT_FALSE(banner->isConnecting());
  EXPECT_EQ(banner->tabView()->selectedIdentifier(), kSCDeviceSelectionTab);
  EXPECT_EQ(tabs, (std::vector<std::string>{kSCDeviceConnectionTab, kSCDeviceSelectionTab}));
  EXPECT_FALSE(banner->shouldShowWarningMark());
  EXPECT_FALSE(SCPDeviceManager::deviceNeedsUpdate(device));
  EXPECT_EQ(banner->scannerPopUp()->itemAtIndex(0)->title(), device->deviceName());
  EXPECT_TRUE(banner->scanButton()->isEnabled());
  // The Return key presses Scan.
  EXPECT_EQ(banner->scanButton()->keyEquivalent(), "\r");

  // The same device again: nothing happens, the previous device stays.
  auto previous = banner->previouslyUsedDevice();
  banner->setCurrentScanDevice(device);
  EXPECT_EQ(banner->previouslyUsedDevice(), previous);
  // The two events are the "will" and the "did" of the first switch. A second read of the same
  // scanner would have added more.
  EXPECT_EQ(recorder.events.size(), 2u);

  // A device already read never shows the connection tab.
  banner->setCurrentScanDevice(nullptr);
  banner->setCurrentScanDevice(device);
  // The condition is never true, so this spins for the full 50 milliseconds and gives an unwanted
  // connection time to show itself.
  spinUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(banner->isConnecting());
  // Entry 0 belongs to the first read, which did show the connection tab, so the check starts at
  // 1.
  for (std::size_t i = 1; i < recorder.tabsAtWill.size(); ++i) EXPECT_EQ(recorder.tabsAtWill[i], kSCDeviceSelectionTab);
  EXPECT_EQ(banner->currentBannerIdentifier(), kSCDeviceSelectionTab);
}

TEST_F(ScanBannerTest, CancelWhileConnectingRestoresThePreviousScanner) {
  FakeScannerSpec quick;
  quick.name = "Quick";
  auto first = fake(quick);
  banner->setCurrentScanDevice(first);
  // The first scanner has to be read to the end, so that there is a settled one to return to.
  ASSERT_TRUE(spinUntil([&] { return recorder.errors.size() == 1; }));

  FakeScannerSpec slow;
  slow.name = "Slow";
  // Five seconds to open keeps the banner connecting long enough for the Cancel button to be
  // pressed in that state.
  slow.openDelaySeconds = 5;
  auto second = fake(slow);
  banner->setCurrentScanDevice(second);
  ASSERT_TRUE(spinUntil([&] { return banner->isConnecting(); }));
  EXPECT_EQ(banner->tabView()->selectedIdentifier(), kSCDeviceConnectionTab);
  EXPECT_TRUE(banner->isActive());

  banner->cancelButton()->performClick();
  // The earlier scanner is current again as soon as the button is pressed, before the slow one has
  // reported its end; the wait below is for that.
  EXPECT_EQ(banner->currentScanDevice(), first);
  ASSERT_TRUE(spinUntil([&] { return !banner->isConnecting(); }));
  ASSERT_GE(recorder.errors.size(), 2u);
  // Entries 0 to 2 are "will Quick", "did Quick" and "will Slow", so the cancelled read ends at
  // index 3. Its error is the second one. Going back to the first scanner may add further entries,
  // hence "at least" above.
  EXPECT_EQ(recorder.events[3], "did Slow");
  ASSERT_TRUE(recorder.errors[1]);
  EXPECT_EQ(recorder.errors[1]->code(), kSCMDeviceUpdateCanceledErrorCode);
  // Cancelling reports an error code but does not count as a failed read, so no mark appears.
  EXPECT_FALSE(banner->shouldShowWarningMark());
  EXPECT_EQ(banner->tabView()->selectedIdentifier(), kSCDeviceSelectionTab);
  EXPECT_EQ(banner->selectedDeviceMenuTitle(), "Quick");
}

TEST_F(ScanBannerTest, AFailedReadKeepsTheStandardPresetWithTheWarningMark) {
  FakeScannerSpec broken;
  broken.name = "Broken";
  broken.openSessionError = imagecapture::kErrorDeviceNotFound;
  auto device = fake(broken);
  // Another preset is chosen first, so that the fall back to the standard one can be seen.
  banner->presetManager()->selectPresetWithName(kSCMLastUsedPresetName);
  banner->setCurrentScanDevice(device);
  ASSERT_TRUE(spinUntil([&] { return recorder.errors.size() == 1; }));
  ASSERT_TRUE(recorder.errors[0]);
  // After a failed read the scanner stays chosen, while a cancelled one gives way to the scanner
  // before it.
  EXPECT_EQ(banner->currentScanDevice(), device);
  EXPECT_TRUE(banner->shouldShowWarningMark());
  EXPECT_EQ(banner->currentScanPreset()->name(), kSCMStandardPresetName);
  const std::string tip = banner->warningMarkTooltip();
  // Searching backwards from position 0 finds the text only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(tip.rfind("Cannot retrieve device information: \"", 0), 0u) << tip;
  EXPECT_NE(tip.find(recorder.errors[0]->localizedDescription()), std::string::npos) << tip;
  // The mark shows beside the scanner pop-up, its tip the reason.
  banner->loadViewIfNeeded();
  ASSERT_TRUE(banner->warningMark());
  EXPECT_FALSE(banner->warningMark()->isHidden());
  EXPECT_EQ(banner->warningMark()->toolTip(), tip);
  EXPECT_GT(banner->warningMark()->frame().minX(), banner->scannerPopUp()->frame().maxX());

  // An empty description gives the short form; a later switch clears the mark.
  auto* delegate = static_cast<SCPDeviceManagerDelegate*>(banner.get());
  // The description is present but empty. The report is handed to the banner directly, in place of
  // one from a real read.
  foundation::Error empty("SomeDomain", 7, {{foundation::kLocalizedDescriptionKey, ""}});
  delegate->deviceManagerDidUpdateDevice(*banner->deviceManager(), device, &empty);
  EXPECT_EQ(banner->warningMarkTooltip().rfind("Cannot retrieve device information. ", 0), 0u)
      << banner->warningMarkTooltip();
  banner->setCurrentScanDevice(nullptr);
  EXPECT_FALSE(banner->shouldShowWarningMark());
  EXPECT_TRUE(banner->warningMark()->isHidden());
}

TEST_F(ScanBannerTest, PresetsStateAndScanRequest) {
  // Placeholders become tagged separators.
  auto menu = std::make_shared<appkit::Menu>();
  // There are two placeholders, and each must become a separator in its own place, so the menu
  // keeps its four items.
  for (const char* title : {"A", kSCMPlaceholderPresetName, "B", kSCMPlaceholderPresetName})
    menu->addItemWithTitle(title, "");
  banner->menuNeedsUpdate(*menu);
  ASSERT_EQ(menu->numberOfItems(), 4);
  EXPECT_EQ(menu->itemAtIndex(0)->title(), "A");
  EXPECT_TRUE(menu->itemAtIndex(1)->isSeparatorItem());
  EXPECT_EQ(menu->itemAtIndex(1)->tag(), kSCPresetSeparatorTag);
  EXPECT_TRUE(menu->itemAtIndex(3)->isSeparatorItem());
  EXPECT_EQ(banner->numberOfItemsInMenu(*menu), static_cast<long>(banner->presetManager()->availablePresets().size()));

  // The Scan button records the last used preset and asks the delegate.
  FakeScannerSpec spec;
  spec.name = "Scanner";
  auto device = fake(spec);
  banner->setCurrentScanDevice(device);
  // The read has to end before the button is pressed, so that the request goes out for a scanner
  // that is ready.
  ASSERT_TRUE(spinUntil([&] { return recorder.errors.size() == 1; }));
  banner->scanButton()->performClick();
  ASSERT_EQ(recorder.events.back(), "scan");
  EXPECT_EQ(recorder.scanDevice, device);
  EXPECT_EQ(recorder.scanPreset, banner->currentScanPreset());
  // Pressing Scan puts the last used preset second in the list, which makes it available for the
  // selection below.
  EXPECT_EQ(banner->presetManager()->availablePresets().at(1)->name(), kSCMLastUsedPresetName);

  // The chosen preset is stored and comes back in a new banner.
  banner->presetManager()->selectPresetWithName(kSCMLastUsedPresetName);
  // The state passes through the user defaults, so a second banner that shares nothing else with
  // the first can pick it up.
  banner->storeState();
  EXPECT_EQ(foundation::UserDefaults::standard().stringForKey("PresetName"), kSCMLastUsedPresetName);
  auto next = SCScanBannerController::create();
  next->restoreState();
  EXPECT_EQ(next->currentScanPreset()->name(), kSCMLastUsedPresetName);
  ASSERT_TRUE(next->currentScanDevice());
  // The new banner may hold its own object for the same scanner, so the two are compared by value
  // and not by pointer.
  EXPECT_TRUE(next->currentScanDevice()->isEqual(*device));
}

TEST_F(ScanBannerTest, LayoutLinesUpThePopUpsAfterTheWiderLabel) {
  auto scannerLabel = banner->scannerLabel(), presetLabel = banner->presetLabel();
  // The label widths depend on the font and the text, so the wider one is found here; with equal
  // widths the scanner label is taken.
  auto wide = scannerLabel->frame().size.width >= presetLabel->frame().size.width ? scannerLabel : presetLabel;
  // Both pop-ups start 4 points after the wider label: if it ends at 90, they start at 94.
  const double x = wide->frame().origin.x + wide->frame().size.width + 4;
  EXPECT_DOUBLE_EQ(banner->scannerPopUp()->frame().origin.x, x);
  EXPECT_DOUBLE_EQ(banner->presetPopUp()->frame().origin.x, x);
  auto narrow = wide == scannerLabel ? presetLabel : scannerLabel;
  // The narrower label ends at the same point as the wider one, so the labels line up on their
  // right edges.
  EXPECT_DOUBLE_EQ(narrow->frame().origin.x + narrow->frame().size.width + 4, x);
  const double width = banner->view()->frame().size.width;
  // The button keeps 20 points from the right edge: in a view 500 wide, a button of 80 starts at
  // 400.
  EXPECT_DOUBLE_EQ(banner->scanButton()->frame().origin.x, width - banner->scanButton()->frame().size.width - 20);
  banner->setCurrentScanDevice(nullptr);
  EXPECT_EQ(banner->selectedDeviceMenuTitle(), "No Scanner Selected");
  EXPECT_EQ(banner->scannerPopUp()->itemAtIndex(0)->title(), "No Scanner Selected");
  EXPECT_FALSE(banner->scanButton()->isEnabled());
}

}  // namespace

namespace {

TEST_F(ScanBannerTest, TheEditSettingsEntryCallsThePresenterAndKeepsThePreset) {
  int shown = 0;
  // The presenter stands in for the settings window and must be called with this very banner. It
  // counts in a local variable, so it may run only while this test does.
  banner->setSettingsPresenter([&](SCScanBannerController& b) {
    EXPECT_EQ(&b, banner.get());
    ++shown;
  });
  banner->refreshControls();
  auto popUp = banner->presetPopUp();
  const auto before = banner->currentScanPreset()->name();
  ASSERT_EQ(popUp->lastItem()->tag(), kSCEditSettingsItemTag);
  EXPECT_EQ(popUp->lastItem()->title(), SCScanBannerController::settingsTitle());
  // Selecting from code only moves the selection. The action is sent by hand afterwards, with the
  // pop-up as the sender.
  popUp->selectItemAtIndex(popUp->numberOfItems() - 1);
  banner->performAction("choosePreset:", popUp.get());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(banner->currentScanPreset()->name(), before);
  // The entry is a command and not a preset, so the pop-up must not be left showing it as the
  // choice.
  EXPECT_NE(popUp->selectedItem()->tag(), kSCEditSettingsItemTag);
}

}  // namespace
