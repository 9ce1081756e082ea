// The Preferences window in process: the toolbar following the current
// scanner and its shortcut table, the task groups handed to the scanner,
// Escape, the kept top-left corner and the General pane's settings. The
// main window is a double; the task resources are those of Lumiro's bundle.
#include "lumiro/app/SCPreferenceWindowController.h"

#include "appkit/event.h"
#include "appkit/animation.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/toolbar.h"
#include "appkit/view_rendering.h"
#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCAppearanceController.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "scancapture/SCPScanDevice.h"
#include "preferences_doubles.h"
#include "shell_test_support.h"

namespace {

using foundation::Dictionary;
using foundation::Value;

using preferences_test::MainWindow;
using preferences_test::scanner;
using preferences_test::shortcutTable;

// Runs the Preferences window controller in process and compares its toolbar, panes and frame with
// the state of the current scanner and the user defaults. The fixture links app delegate,
// application controller and main window double; tests then change the double's device, or that
// device's shortcut table, and read the result back through the controller. Main bundle, standard
// defaults and delegate are shared by the whole process, so SetUp puts them in place before the
// controller is made and TearDown clears them. Frames are compared once pending animations have
// been finished by hand.
std::vector<std::string> toolbarIdentifiers(const SCPreferenceWindowController& c) {
  std::vector<std::string> result;
  for (const auto& item : c.toolbar()->items()) result.push_back(item->itemIdentifier());
  return result;
}

class PreferencesTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(shell_test::lumiroBundle()));
    // Drops settings left in memory by an earlier test; the default below must be registered after
    // this, on the fresh object.
    foundation::UserDefaults::resetStandard();
    // As the main window registers it.
    foundation::UserDefaults::standard().registerDefaults(Dictionary{{"CanvasBackgroundColorFactor", Value(std::int64_t(50))}});
    application = SCApplicationController::create();
    main = std::make_shared<MainWindow>();
    application->setScanWindowController(main);
    app->setDelegate(application);
    // The controller is given no main window. It has to reach the double through the delegate and
    // the application controller, so both links are made first.
    preferences = std::make_shared<SCPreferenceWindowController>();
  }
  // Undoes SetUp from the inside out: pending animations end while the controller they may refer
  // to still exists, and the delegate is cleared before the base class takes the app down.
  void TearDown() override {
    appkit::AnimationContext::finishAllForTesting();
    preferences.reset();
    app->setDelegate(nullptr);
    AppKitTest::TearDown();
    foundation::UserDefaults::resetStandard();
    foundation::Bundle::setMainBundleForTesting(nullptr);
  }
  // The index counts toolbar items, so 1 means Scan to Computer only while the current device has
  // a shortcut table. Finishing the animations makes the final frame and pane readable as soon as
  // this returns.
  void showPane(std::size_t index) {
    preferences->setSelectedToolbarItemIndex(index);
    preferences->showPreferences();
    appkit::AnimationContext::finishAllForTesting();
  }

  // Declared before the controllers and therefore destroyed after them, so the temporary home
  // outlives whatever they still do while being released.
  testsupport::TempHome home;
  std::shared_ptr<SCApplicationController> application;
  std::shared_ptr<MainWindow> main;
  std::shared_ptr<SCPreferenceWindowController> preferences;
};

TEST_F(PreferencesTest, ToolbarFollowsTheScannerAndItsShortcutTableBackToGeneralEachTime) {
  // Stored index 1 does not survive the window's loading.
  foundation::UserDefaults::standard().setObject(Value(std::int64_t(1)), "SelectedToolbarItem");
  preferences->showPreferences();
  const std::vector<std::string> general{"General"}, both{"General", "Scan to Computer"};
  EXPECT_EQ(toolbarIdentifiers(*preferences), general);
  EXPECT_EQ(preferences->selectedToolbarItemIndex(), 0u);
  EXPECT_EQ(preferences->toolbar()->selectedItemIdentifier(), "General");
  EXPECT_EQ(preferences->toolbar()->identifier(), "PreferencesToolbar");

  auto device = scanner();
  // The double's setter announces "currentScanDevice" to observers; a plain assignment to its
  // device field would leave the toolbar unaware of the change.
  main->setCurrentScanDevice(device);  // no shortcut table yet
  EXPECT_EQ(toolbarIdentifiers(*preferences), general);

  // The device is already current and is not set again: the toolbar has to react to a change
  // inside the device. The table's one group with two actions becomes one group object holding two
  // workflows.
  device->setWorkflowGroups(shortcutTable());
  EXPECT_EQ(toolbarIdentifiers(*preferences), both);
  ASSERT_EQ(device->workflowGroupObjects().size(), 1u);
  // The list holds general objects, as the next test shows by storing a bare foundation::Object,
  // so the cast also checks that a workflow group was made.
  auto group = std::dynamic_pointer_cast<SCScanWorkflowGroup>(device->workflowGroupObjects()[0]);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->groupNameID(), "GroupScanToComputer");
  EXPECT_EQ(group->workflows().size(), 2u);

  // The Scan to Computer pane, then a change of what is known: General again, new toolbar.
  showPane(1);
  EXPECT_EQ(preferences->toolbar()->selectedItemIdentifier(), "Scan to Computer");
  auto oldToolbar = preferences->toolbar();
  device->setCapabilities(Dictionary{{"FlatBed", Value(true)}});
  EXPECT_NE(preferences->toolbar(), oldToolbar);
  EXPECT_EQ(preferences->selectedToolbarItemIndex(), 0u);
  EXPECT_EQ(preferences->paneView(), preferences->scanAppearanceController()->view());

  // Without a scanner there is no table, and the second item goes away again.
  main->setCurrentScanDevice(nullptr);
  EXPECT_EQ(toolbarIdentifiers(*preferences), general);
  // Index 1 with General alone shows the window and keeps the pane.
  showPane(1);
  EXPECT_EQ(preferences->paneView(), preferences->scanAppearanceController()->view());
  EXPECT_TRUE(preferences->window()->isVisible());

  // The General pane's controls and the toolbar items show their tool tips.
  auto text = [](const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); };
  std::vector<std::string> tips;
  // A std::function because the lambda calls itself. It goes down through the subviews, skips
  // empty tips and leaves out the tip of the starting view.
  std::function<void(const appkit::View&)> collect = [&](const appkit::View& view) {
    for (const auto& sub : view.subviews()) {
      if (!sub->toolTip().empty()) tips.push_back(sub->toolTip());
      collect(*sub);
    }
  };
  collect(*preferences->scanAppearanceController()->view());
  // A count of exactly 1 fails for a missing tip (0) as well as for one set on two controls (2).
  // The joined list shows what was found instead.
  EXPECT_EQ(std::count(tips.begin(), tips.end(), text("TOOLTIP_ROTATE_L")), 1) << foundation::join(tips, "|");
  EXPECT_EQ(std::count(tips.begin(), tips.end(), text("TOOLTIP_ROTATE_R")), 1);
  EXPECT_EQ(std::count(tips.begin(), tips.end(), text("Choose the lightness or darkness of the Canvas background")), 1);
  for (const auto& item : preferences->toolbar()->items()) EXPECT_FALSE(item->toolTip().empty()) << item->itemIdentifier();
}

// The toolbar item depends on the table, the group objects on tasks that could be made from it.
// Here the table arrives but yields no task, so the item appears while the list keeps its earlier
// content, recognised by the identity of the marker object.
TEST_F(PreferencesTest, TableWithoutAnyTaskLeavesTheGroupsButShowsTheItem) {
  preferences->showPreferences();
  auto device = scanner(std::nullopt);  // no serial number: no task can be made
  auto kept = std::make_shared<foundation::Object>();
  device->setWorkflowGroupObjects({kept});
  main->setCurrentScanDevice(device);
  device->setWorkflowGroups(shortcutTable());
  EXPECT_EQ(toolbarIdentifiers(*preferences), (std::vector<std::string>{"General", "Scan to Computer"}));
  ASSERT_EQ(device->workflowGroupObjects().size(), 1u);
  EXPECT_EQ(device->workflowGroupObjects()[0], kept);
}

TEST_F(PreferencesTest, EscapeClosesAndOtherKeysGoOn) {
  preferences->showPreferences();
  auto window = preferences->window();
  ASSERT_TRUE(window->isVisible());
  // The ordinary letter comes first, so that a window closing on just any key fails here and
  // doesn't pass as handling Escape.
  window->sendEvent(appkit::Event::keyEvent(appkit::EventType::KeyDown, 0, window, "a", "a", 0));
  EXPECT_TRUE(window->isVisible());
  window->sendEvent(appkit::Event::keyEvent(appkit::EventType::KeyDown, 0, window, "\x1b", "\x1b", 53));
  EXPECT_FALSE(window->isVisible());
  // Closed, it opens again as it was.
  preferences->showPreferences();
  EXPECT_TRUE(window->isVisible());
}

TEST_F(PreferencesTest, PanesOfAnotherSizeKeepTheTopLeftCorner) {
  auto device = scanner();
  // The table is needed for pane 1; with General alone, showPane(1) would keep the current pane
  // and no resize would be tested.
  device->setWorkflowGroups(shortcutTable());
  main->setCurrentScanDevice(device);
  preferences->showPreferences();
  appkit::AnimationContext::finishAllForTesting();
  auto window = preferences->window();
  window->setFrameOrigin({200, 300});
  const auto before = window->frame();
  // The origin is the bottom left corner, so the top edge is y plus height. If a pane is 80
  // taller, y must go from 300 to 220 for the top to stay.
  const double top = before.origin.y + before.size.height;
  EXPECT_EQ(before.size.height, preferences->scanAppearanceController()->view()->frame().size.height +
                                    appkit::ToolbarView::kHeight);

  // General is showing already, so the order 1, 0 gives two real changes, one there and one back.
  // The comparison after the loop then covers the width too.
  for (std::size_t pane : {1u, 0u}) {
    showPane(pane);
    const auto frame = window->frame();
    EXPECT_DOUBLE_EQ(frame.origin.x, 200);
    EXPECT_DOUBLE_EQ(frame.origin.y + frame.size.height, top);
    EXPECT_DOUBLE_EQ(frame.size.height, preferences->paneView()->frame().size.height + appkit::ToolbarView::kHeight);
    // The pane is in the window under the toolbar once the resize ended.
    EXPECT_EQ(preferences->paneView()->window(), window);
  }
  EXPECT_EQ(window->frame(), before);
}

TEST_F(PreferencesTest, RotationAndBackgroundReachTheSettingsAndTheMainWindow) {
  preferences->showPreferences();
  auto appearance = preferences->scanAppearanceController();
  ASSERT_TRUE(appearance);
  EXPECT_EQ(appearance->rotationDirectionTag(), 0);
  EXPECT_EQ(appearance->rotateRightImageTooltip(), "Rotate the selected pages to the right");

  appearance->rightRotationButton()->performClick();
  EXPECT_EQ(foundation::UserDefaults::standard().integerForKey("SelectedRotationTag"), 1);
  // The double reads this tag from the defaults when it is told to update, so 1 shows that the
  // setting was stored before the main window was notified.
  EXPECT_EQ(main->rotateImageTag, 1);
  EXPECT_EQ(appearance->rightRotationButton()->state(), 1);
  EXPECT_EQ(appearance->leftRotationButton()->state(), 0);
  appearance->leftRotationButton()->performClick();
  EXPECT_EQ(main->rotateImageTag, 0);

  auto slider = appearance->backgroundSlider();
  EXPECT_DOUBLE_EQ(slider->doubleValue(), 50);  // the registered default
  // The fraction shows that the value isn't rounded to an integer on its way, though the
  // registered default is one. 200.25 is exact in binary.
  slider->setDoubleValue(200.25);
  slider->performClick();
  EXPECT_DOUBLE_EQ(main->backgroundFactor, 200.25);
  EXPECT_DOUBLE_EQ(foundation::UserDefaults::standard().doubleForKey("CanvasBackgroundColorFactor"), 200.25);
}

}  // namespace
