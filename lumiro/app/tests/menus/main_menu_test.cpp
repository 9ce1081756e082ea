// The menu bar: items validated through their targets before they show or
// answer a key, key equivalents sent to the target, a disabled item sending
// nothing, hidden items, and the did-begin-tracking notice closing the main
// window's popovers through the application delegate.
#include <gtest/gtest.h>

#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "foundation/notification_center.h"
#include "foundation/undo_manager.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCMainMenu.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "testsupport/testsupport.h"

namespace {

using appkit::Event;
using appkit::EventType;

// The main window controller as the shell sees it, counting the popover
// closes it is asked for and with a scan state the test sets.
struct ShellWindowDouble : SCScanWindowController {
  std::shared_ptr<SCMainWindowController> real;
  bool scanning = false;
  int popoverCloses = 0;
  std::shared_ptr<SCScanDocumentManager> documentManager() override { return real->documentManager(); }
  void updateWindowMinSize() override {}
  void openScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& pages) override {
    real->openScanDocuments(pages);
  }
  bool canTerminateApplication() override { return real->canTerminateApplication(); }
  void setIsScanDocSave(bool) override {}
  void setDocumentEdited(bool) override {}
  std::shared_ptr<SCPScanDevice> currentScanDevice() override { return nullptr; }
  void setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>&) override {}
  bool isScanInProgress() override { return scanning; }
  void saveScannedImagesAndPerformBlock(std::function<void()>) override {}
  void closeMenuPopovers() override { ++popoverCloses; }
};

class MainMenuTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = appkit::Window::create(foundation::Rect(0, 0, 1024, 700));
    windowController = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window));
    windowController->awakeFromNib();
    shell->real = windowController;
    delegate = SCApplicationController::create();
    delegate->setScanWindow(window);
    delegate->setScanWindowController(shell);
    commands = std::make_shared<SCMainWindowCommands>(windowController);
    menu = SCMakeMainMenu({delegate, commands, window});
    delegate->awakeFromNib();
    app->setDelegate(delegate);
    app->setMainMenu(menu);
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    windowController->teardown();
    AppKitTest::TearDown();
  }

  std::shared_ptr<appkit::MenuItem> item(const std::string& action) const {
    for (const auto& top : menu->items())
      for (const auto& entry : top->submenu()->items())
        if (entry->action() == action) return entry;
    ADD_FAILURE() << "no item for " << action;
    return std::make_shared<appkit::MenuItem>();
  }
  // A key pressed with Control (and the extra modifiers), sent as the
  // application sends events.
  void press(const std::string& key, unsigned extra = 0) {
    app->sendEvent(Event::keyEvent(EventType::KeyDown, kSCMenuShortcutModifier | extra, window, key, key, 0));
  }
  void openPage() {
    const std::string path = dir / "page.png";
    ASSERT_TRUE(imaging::writeImage(path, imaging::Image{appkit::testing::solidBitmap(40, 30, {9, 9, 9, 255}), {}}));
    windowController->openScanDocuments({SCScanDocument::documentWithURL(foundation::Url::fileURL(path))});
  }

  testsupport::TempDir dir{"lumiro-menus"};
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<SCMainWindowController> windowController;
  std::shared_ptr<ShellWindowDouble> shell = std::make_shared<ShellWindowDouble>();
  std::shared_ptr<SCApplicationController> delegate;
  std::shared_ptr<SCMainWindowCommands> commands;
  std::shared_ptr<appkit::Menu> menu;
};

TEST_F(MainMenuTest, CommandsCarryTheirTagsKeysAndTargets) {
  struct Case {
    const char* action;
    long tag;
    const char* key;
    foundation::Object* target;
  };
  const Case cases[] = {
      {"undo:", kSCUndoMenuTag, "z", window.get()},
      {"redo:", kSCRedoMenuTag, "z", window.get()},
      {"rotateAllImagesToLeft:", kSCRotateAllLeftMenuTag, "l", commands.get()},
      {"rotateAllImagesToRight:", kSCRotateAllRightMenuTag, "r", commands.get()},
      {"itemInfoMenuItemClicked:", kSCCurrentItemMenuTag, "i", commands.get()},
      {"print:", 0, "p", commands.get()},
      {"showPreference:", 0, ",", delegate.get()},
      {"terminate:", 0, "q", nullptr},
  };
  for (const auto& c : cases) {
    auto entry = item(c.action);
    EXPECT_EQ(entry->tag(), c.tag) << c.action;
    EXPECT_EQ(entry->keyEquivalent(), c.key) << c.action;
    EXPECT_EQ(entry->target().get(), c.target) << c.action;
  }
  // Rotating the current page goes through rotateImage: by tag.
  auto image = menu->itemAtIndex(3)->submenu();
  EXPECT_EQ(image->itemWithTag(kSCRotateLeftMenuTag)->action(), "rotateImage:");
  EXPECT_EQ(image->itemWithTag(kSCRotateRightMenuTag)->action(), "rotateImage:");
  // The test program is no store installation: the update item stays hidden.
  EXPECT_TRUE(item("checkForUpdates:")->isHidden());
}

TEST_F(MainMenuTest, ADisabledItemSendsNothingAndAnEnabledKeyEquivalentSendsItsAction) {
  // No pages: print is off, its key shows no panel.
  press("p");
  runMainLoopUntil([] { return false; }, 0.05);
  EXPECT_FALSE(item("print:")->isEnabled());
  EXPECT_EQ(responder->shownCount(), 0u);

  openPage();
  responder->answerButton("Cancel");
  press("p");
  EXPECT_TRUE(item("print:")->isEnabled());
  ASSERT_TRUE(runMainLoopUntil([&] { return responder->shownCount() == 1 && !window->attachedSheet(); }));
  EXPECT_EQ(responder->shown().front().messageText, "Print");

  // The window's undo through its key: what was registered is undone.
  int value = 0;
  window->undoManager()->registerUndo(this, [&] { value = 1; });
  press("z");
  EXPECT_EQ(value, 1);
}

TEST_F(MainMenuTest, TheDelegatesItemsFollowItsValidationAndQuitEndsTheApplication) {
  auto preferences = item("showPreference:");
  menu->update();
  preferences->menu()->update();
  EXPECT_TRUE(preferences->isEnabled());
  shell->scanning = true;
  preferences->menu()->update();
  EXPECT_FALSE(preferences->isEnabled());
  shell->scanning = false;

  press("q");
  EXPECT_TRUE(app->isTerminated());
}

TEST_F(MainMenuTest, TrackingTheMenuBarPostsTheNoticeAndClosesThePopovers) {
  std::vector<const void*> notices;
  auto& center = foundation::NotificationCenter::defaultCenter();
  foundation::ScopedNotificationObserver observer(
      center, center.addObserverForName(appkit::kMenuDidBeginTrackingNotification, nullptr,
                                        [&](const foundation::Notification& n) { notices.push_back(n.object()); }));
  menu->beginTracking();
  EXPECT_EQ(notices, std::vector<const void*>{menu.get()});
  EXPECT_EQ(shell->popoverCloses, 1);
  // Validating the application menu's items closes them too.
  item("showPreference:")->menu()->beginTracking();
  EXPECT_GE(shell->popoverCloses, 3);
}

}  // namespace
