// The settings sheet over the banner's real preset manager and SANE's test
// scanner: opened from the banner's Edit Settings entry, Cancel reverting
// every changed option, Done keeping them, Save As and Rename through the
// name dialog, Delete, and a scanner switch closing the sheet as Cancel.
#include <gtest/gtest.h>

#include "appkit/application.h"
#include "appkit/window.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"
#include "imagecapture/fake_scanner.h"
#include "lumiro/app/SCScanBannerController.h"
#include "lumiro/app/SCScanSettingsController.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/detail/defaults.h"
#include "testsupport/main_loop.h"
#include "capture_devices.h"

namespace {

using foundation::Value;
using imagecapture::FakeScanners;

using window_test::saneTestDevice;
using window_test::spinUntil;

// Fixture that hosts a live banner in a window with SANE's test device connected. The tests act
// through the banner's own sheet and read the outcome from `manager`, the same preset manager the
// sheet edits, so a change made in a control shows up there without any copying.
class ScanSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Presets are kept in the framework defaults, so whatever an earlier test saved is removed
    // before the banner is created and its manager can load it.
    scancapture_detail::frameworkDefaults().removeObject("Presets");
    banner = SCScanBannerController::create();
    window = appkit::Window::create(foundation::Rect(100, 100, 640, 480));
    window->contentView()->addSubview(banner->view());
    device = saneTestDevice();
    ASSERT_TRUE(device);
    banner->setCurrentScanDevice(device);
    // Connecting finishes on the run loop, so both sides are awaited: the device has its details
    // and the banner has left its connecting state. A failed assertion in SetUp also keeps the
    // test body from running.
    ASSERT_TRUE(spinUntil([&] { return !SCPDeviceManager::deviceNeedsUpdate(device) && !banner->isConnecting(); }));
    manager = banner->presetManager();
    // A dialog the test fails to end stops after a while instead of hanging.
    watchdog = foundation::Timer::create(foundation::Date::now().addingTimeInterval(10), 0, false,
                                         [](foundation::Timer&) { appkit::Application::shared()->stopModalWithCode(-99); });
    // Registered only for the modal panel mode, so the timer cannot fire during the ordinary waits
    // in `spinUntil`. Its ten seconds count from SetUp, not from the moment a dialog opens.
    foundation::RunLoop::main()->addTimer(watchdog, foundation::kModalPanelRunLoopMode);
  }
  void TearDown() override {
    // The main run loop outlives the fixture; a watchdog left in it could end a modal run of a
    // later test.
    watchdog->invalidate();
    // A test that stops at a failed assertion can leave the sheet attached, so it is ended before
    // its parent window closes.
    if (window->attachedSheet()) window->endSheet(window->attachedSheet(), 0);
    FakeScanners::removeAll();
    window->close();
  }

  // The banner's Edit Settings entry, as the user picks it.
  std::shared_ptr<SCScanSettingsController> openSettings() {
    auto popUp = banner->presetPopUp();
    // The entry is taken by position, as the last item, because the number of presets listed
    // before it varies between tests.
    popUp->chooseItemAtIndex(popUp->numberOfItems() - 1);
    auto settings = banner->settingsController();
    EXPECT_TRUE(settings);
    // ASSERT macros need a function returning void, so this one records the failure and returns
    // the empty pointer; each caller then asserts on it before using the sheet.
    if (settings) {
      EXPECT_EQ(window->attachedSheet(), settings->window());
    }
    return settings;
  }

  // Picks in the pop-up the first enabled choice other than the current one.
  static void chooseAnotherChoice(appkit::PopUpButton& popUp) {
    // Updating the menu first brings the enabled states up to date before the loop relies on them.
    popUp.menu()->update();
    for (long i = 0; i < popUp.numberOfItems(); ++i) {
      auto item = popUp.itemAtIndex(i);
      if (i != popUp.indexOfSelectedItem() && item->isEnabled() && !item->isSeparatorItem()) {
        popUp.chooseItemAtIndex(i);
        return;
      }
    }
    ADD_FAILURE() << "no other choice";
  }

  // Runs `answer` inside the name dialog's modal run.
  static void whileTheDialogRuns(std::function<void()> answer) {
    // The block is only queued here and runs once the modal loop spins, so this must be called
    // before the call that opens the dialog. Capturing the caller's locals by reference works
    // because that call returns only after the dialog has ended.
    foundation::RunLoop::main()->perform(std::move(answer), {foundation::kModalPanelRunLoopMode});
  }

  std::shared_ptr<SCScanBannerController> banner;
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<SCPScanDevice> device;
  std::shared_ptr<SCPPresetManager> manager;
  std::shared_ptr<foundation::Timer> watchdog;
};

TEST_F(ScanSettingsTest, CancelRevertsEveryChangedOption) {
  // A stored preset: Cancel goes back to what is stored.
  ASSERT_TRUE(manager->savePresetWithName("Everyday"));
  // The whole property list is kept, so the comparison after Cancel also covers options the test
  // does not name.
  const auto original = manager->currentPreset()->propertyListRepresentation();
  std::vector<bool> activeAtNotice;
  // Without the initial option the observer is called for later changes only. The single `false`
  // expected at the end therefore also says that opening the sheet posts no notice to this
  // observer.
  auto watch = banner->observe("active", foundation::ObservingOptions::None,
                               [&](const foundation::KeyValueChange&) { activeAtNotice.push_back(banner->isActive()); });
  auto settings = openSettings();
  ASSERT_TRUE(settings);
  EXPECT_TRUE(banner->isActive());
  // Centred below the main window's top edge.
  const auto sheet = settings->window()->frame(), over = window->frame();
  EXPECT_DOUBLE_EQ(sheet.midX(), over.midX());
  EXPECT_DOUBLE_EQ(sheet.maxY(), over.maxY());
  auto editor = settings->presetEditorController();
  EXPECT_EQ(editor->editedPreset(), manager->currentPreset());
  // The pop-ups and the resolution warning show their tool tips.
  EXPECT_EQ(settings->presetPopUp()->toolTip(), SCScanSettingsController::localizedPresetPopUpTooltip());
  EXPECT_NE(settings->commandsPopUp()->toolTip().find("To create a new preset, choose Save As."), std::string::npos);
  EXPECT_EQ(editor->resolutionWarningView()->toolTip(), editor->warningTooltip());
  EXPECT_EQ(editor->deviceCapabilities(), device->capabilities());

  // Every option the sheet shows, changed through its control.
  for (const char* option : {kSCMTypeOptionName, kSCMOrientationOptionName, kSCMModeOptionName,
                             kSCMResolutionOptionName, kSCMCropOptionName}) {
    // Failures are reported from inside the shared helper, so the trace tells which option was
    // being changed.
    SCOPED_TRACE(option);
    chooseAnotherChoice(*editor->popUpForOption(option));
  }
  // The test scanner's feeder: the document views with their check boxes.
  ASSERT_TRUE(manager->currentPreset()->option(kSCMTypeOptionName)->selectChoiceWithValue(Value(kSCMTypeDocument)));
  ASSERT_TRUE(editor->straightenCheckBox());
  editor->straightenCheckBox()->performClick();
  const auto changed = manager->currentPreset()->propertyListRepresentation();
  // The type is left out of this list: it was last set by value, which may equal what the preset
  // started with.
  for (const char* option : {kSCMOrientationOptionName, kSCMModeOptionName, kSCMResolutionOptionName,
                             kSCMCropOptionName, kSCMDeskewOptionName})
    EXPECT_FALSE(changed.get(option) == original.get(option)) << option;
  EXPECT_TRUE(manager->currentPreset()->isModified());

  settings->cancelButton()->performClick();
  EXPECT_EQ(window->attachedSheet(), nullptr);
  EXPECT_FALSE(settings->window()->isVisible());
  EXPECT_EQ(manager->currentPreset()->propertyListRepresentation(), original);
  EXPECT_FALSE(manager->currentPreset()->isModified());
  // The editor follows the reverted preset; the banner keeps the controller.
  EXPECT_EQ(editor->editedPreset(), manager->currentPreset());
  EXPECT_EQ(banner->settingsController(), settings);
  EXPECT_FALSE(banner->isActive());
  EXPECT_EQ(activeAtNotice, (std::vector<bool>{false}));  // the did of the change, after the sheet ended
}

TEST_F(ScanSettingsTest, DoneKeepsTheChangesAsTheCustomPreset) {
  auto settings = openSettings();
  ASSERT_TRUE(settings);
  auto commands = settings->commandsPopUp()->itemTitles();
  EXPECT_EQ(commands, (std::vector<std::string>{"\u2026", "Save", "Save As\u2026", "Rename\u2026", "Delete"}));
  auto editor = settings->presetEditorController();
  auto mode = editor->popUpForOption(kSCMModeOptionName);
  mode->chooseItemAtIndex(mode->menu()->indexOfItemWithTitle("Grayscale"));
  settings->doneButton()->performClick();
  EXPECT_EQ(window->attachedSheet(), nullptr);
  EXPECT_EQ(manager->currentPreset()->name(), kSCMCustomPresetName);
  EXPECT_EQ(manager->currentPreset()->valueOf(kSCMModeOptionName).integerValue(), kSCMModeGrayscale);
  // Stored: a manager of the next run finds it.
  auto next = SCPPresetManager::create();
  EXPECT_EQ(next->presetWithName(kSCMCustomPresetName)->valueOf(kSCMModeOptionName).integerValue(), kSCMModeGrayscale);
  // The banner's pop-up shows it.
  EXPECT_EQ(*banner->presetPopUp()->selectedItem()->representedObject().string(), kSCMCustomPresetName);
}

TEST_F(ScanSettingsTest, SaveAsProposesTheNextFreeNameAndSavesWhatWasTyped) {
  // Saving makes the new preset current, so Standard is selected again each time; the sheet then
  // opens on Standard and derives its proposal from that name.
  for (const char* name : {"Standard-1", "Standard-2"}) {
    ASSERT_TRUE(manager->savePresetWithName(name));
    manager->selectPresetWithName(kSCMStandardPresetName);
  }
  auto settings = openSettings();
  ASSERT_TRUE(settings);
  // The suffix is the first free number for that base name: with -1 and -2 taken, Standard gets
  // -3, while Other has no numbered presets and gets -1.
  EXPECT_EQ(settings->revisedStringForPresetWithName("Standard"), "Standard-3");
  EXPECT_EQ(settings->revisedStringForPresetWithName("Other"), "Other-1");
  auto dialog = settings->presetTitleFetchController();

  // Cancel passes nothing.
  whileTheDialogRuns([&] { dialog->onCancel(); });
  // Blocks in the modal run until the queued block cancels it.
  settings->savePresetAs();
  EXPECT_EQ(manager->currentPreset()->name(), kSCMStandardPresetName);

  std::string proposed, label;
  std::vector<std::string> invalid;
  whileTheDialogRuns([&] {
    proposed = dialog->title();
    label = dialog->presetNameFieldLabel();
    invalid = dialog->invalidTitles();
    // The text goes in after the proposal rather than replacing it: "Standard-3" plus " scans"
    // gives the name expected below.
    dialog->titleTextField()->insertText(" scans");
    dialog->okButton()->performClick();
  });
  // The item is found by tag and sent with its own action, so this run also covers the menu's
  // wiring, unlike the direct call above.
  auto& item = *settings->commandsPopUp()->menu()->itemWithTag(kSCSavePresetAsItemTag);
  settings->performAction(item.action(), &item);
  EXPECT_EQ(proposed, "Standard-3");
  EXPECT_EQ(label, "Save Preset As:");
  // Only these names are required; the list may hold other presets as well.
  for (const char* name : {"Standard", "Standard-1", "Standard-2"})
    EXPECT_NE(std::find(invalid.begin(), invalid.end(), name), invalid.end()) << name;
  EXPECT_EQ(manager->currentPreset()->name(), "Standard-3 scans");
  // The sheet shows the new preset, in its pop-up and its editor's box.
  EXPECT_EQ(settings->presetPopUp()->titleOfSelectedItem(), "Standard-3 scans");
  EXPECT_EQ(settings->presetEditorController()->presetBox()->title(), "Scan Presets (Standard-3 scans)");
  EXPECT_TRUE(settings->presetPopUp()->itemAtIndex(1)->isSeparatorItem() ||
              settings->presetPopUp()->itemAtIndex(2)->isSeparatorItem());
}

TEST_F(ScanSettingsTest, RenameIsRefusedUntilTheNameChangesThenDeleteRemovesThePreset) {
  ASSERT_TRUE(manager->savePresetWithName("Mine"));
  auto settings = openSettings();
  ASSERT_TRUE(settings);
  auto dialog = settings->presetTitleFetchController();
  std::vector<bool> okEnabled;
  std::string warning;
  whileTheDialogRuns([&] {
    okEnabled.push_back(dialog->okButton()->isEnabled());
    warning = dialog->warningTextField()->stringValue();
    // Called directly because a disabled button would not pass on a click; the refusal has to hold
    // in the handler too.
    dialog->onOk();  // refused: nothing ends
    dialog->titleTextField()->insertText(" 2");
    okEnabled.push_back(dialog->okButton()->isEnabled());
    dialog->okButton()->performClick();
  });
  settings->renamePreset();
  // False for the untouched "Mine", which is itself an existing name, then true for "Mine 2".
  EXPECT_EQ(okEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(warning, "A preset with this name already exists.");
  EXPECT_EQ(dialog->presetNameFieldLabel(), "Rename Preset To:");
  EXPECT_EQ(manager->currentPreset()->name(), "Mine 2");
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& p : manager->availablePresets()) out.push_back(p->name());
    return out;
  };
  const auto renamed = names();
  // The old name must be gone, which tells a rename from a saved copy.
  EXPECT_EQ(std::count(renamed.begin(), renamed.end(), "Mine"), 0);

  // No answer is queued for this call: the preset is gone when it returns, and the selection falls
  // back to Standard.
  settings->deletePreset();
  EXPECT_EQ(manager->currentPreset()->name(), kSCMStandardPresetName);
  const auto left = names();
  EXPECT_EQ(std::count(left.begin(), left.end(), "Mine 2"), 0);
  EXPECT_EQ(settings->presetEditorController()->editedPreset(), manager->currentPreset());
}

TEST_F(ScanSettingsTest, SwitchingScannersClosesTheSheetAsCancel) {
  auto settings = openSettings();
  ASSERT_TRUE(settings);
  auto mode = settings->presetEditorController()->popUpForOption(kSCMModeOptionName);
  // Grayscale differs from the preset's Color, so the revert can be seen in the mode checked after
  // the switch.
  mode->chooseItemAtIndex(mode->menu()->indexOfItemWithTitle("Grayscale"));
  imagecapture::FakeScannerSpec spec;
  spec.name = "Other";
  auto other = FakeScanners::add(spec);
  // The browser learns of an added scanner while the run loop turns, so the switch waits until it
  // lists the device.
  ASSERT_TRUE(spinUntil(
      [&] { return SCPDeviceBrowser::sharedBrowser()->deviceMatchingURL(canonicalDeviceURI(*other)) != nullptr; }));
  banner->setCurrentScanDevice(SCPScanDevice::scanDeviceWithICDevice(other));
  // No spinning comes between the switch and this check: the sheet has to close within the call
  // itself.
  EXPECT_EQ(window->attachedSheet(), nullptr);
  EXPECT_EQ(manager->currentPreset()->valueOf(kSCMModeOptionName).integerValue(), kSCMModeColor);
  EXPECT_FALSE(manager->currentPreset()->isModified());
  // The banner may be active while it connects to the new scanner; only being active with no
  // connection under way would mean the sheet still counts.
  EXPECT_FALSE(banner->isActive() && !banner->isConnecting());
}

TEST_F(ScanSettingsTest, NoSheetWithoutAScannerOrItsCapabilities) {
  EXPECT_FALSE(SCScanSettingsController::create(manager, {}));
  // The capabilities come from the connected device, so the absent manager is the only reason left
  // for the refusal.
  EXPECT_FALSE(SCScanSettingsController::create(nullptr, device->capabilities()));
  banner->setCurrentScanDevice(nullptr);
  banner->showSettings();
  // The banner keeps its controller after a sheet closes, so this holds only because the test has
  // opened none before.
  EXPECT_FALSE(banner->settingsController());
  EXPECT_EQ(window->attachedSheet(), nullptr);
}

}  // namespace
