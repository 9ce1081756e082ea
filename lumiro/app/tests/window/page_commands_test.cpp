// The main window's page commands over the program's layout and window
// class: rotating with the setting and Option, the delete sheets, zoom
// steps, crop mode's zoom limit and single undo step, Escape closing what
// is open in order, the menu validation table and the colour row of grey
// pages.
#include <gtest/gtest.h>

#include <cmath>

#include "appkit/alert_responder.h"
#include "appkit/event.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "foundation/bundle.h"
#include "foundation/undo_manager.h"
#include "foundation/user_defaults.h"
#include "imagecapture/scanner_device.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/app/SCScanWindow.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCColorAdjustmentController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCRightSideBarPaneController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "scanoutput/SOUtility.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"
#include "scan_window_fixture.h"
#include "window_test_support.h"

namespace {

using appkit::AlertRecord;
using appkit::Event;
using appkit::EventType;
using appkit::ModalResponse;
using foundation::Rect;

using window_test::ProbingResponder;
using window_test::spinFor;
using window_test::spinUntil;
using window_test::text;

using Delegate = window_test::ScanWindowDelegate;

// Takes the keys that reach the window's views.
class KeyRecorder : public appkit::View {
 public:
  using View::View;
  // Without this, makeFirstResponder would refuse the view and no key could end up in the list.
  bool acceptsFirstResponder() const override { return true; }
  // The key stops here, as the base class is not called. A code in the list means the window
  // passed the key on; an empty list means something closer to the window took it first.
  void keyDown(const Event& event) override { keys.push_back(event.keyCode()); }
  std::vector<unsigned short> keys;
};

// Opens a whole scan window for each test. The responder answers the alerts the window raises and
// keeps a record of them, so a test sets its answer before the main loop runs the sheet.
class PageCommandsTest : public appkit::testing::AppKitTest {
 protected:
  // The stored rotation tag is removed before the window opens, so a value left by an earlier run
  // cannot decide which way the rotate button turns. Tests that need a setting store it themselves
  // and then refresh the button.
  void SetUp() override {
    AppKitTest::SetUp();
    appkit::setAlertResponder(responder);
    foundation::UserDefaults::standard().removeObject("SelectedRotationTag");
    auto opened = window_test::openScanWindow(delegate);
    window = opened.window;
    controller = opened.controller;
    pages = controller->documentManager();
  }
  // The controller is torn down before its reference is dropped. The application object is shared
  // by the tests in the process, so it must let go of this fixture's delegate, and the defaults
  // must lose the tag a test may have stored.
  void TearDown() override {
    controller->teardown();
    controller.reset();
    appkit::Application::shared()->setDelegate(nullptr);
    foundation::UserDefaults::standard().removeObject("SelectedRotationTag");
    AppKitTest::TearDown();
  }

  // Pages from image files, shown on the canvas.
  std::vector<std::shared_ptr<SCScanDocument>> openPages(std::initializer_list<const char*> names, bool grey = false) {
    // The result is in the order of the names, and the last page opened becomes the current one. A
    // name used again overwrites its file in the temporary folder, which is how the delete test
    // can open A, B and C in each round.
    std::vector<std::shared_ptr<SCScanDocument>> opened;
    for (const char* name : names) {
      const std::string path = files.path() + "/" + name + ".png";
      auto bitmap = grey ? imaging::Bitmap::create(400, 300, imaging::PixelFormat::Gray)
                         : std::make_optional(appkit::testing::solidBitmap(400, 300, {200, 30, 30, 255}));
      EXPECT_TRUE(imaging::writeImage(path, imaging::Image{std::move(*bitmap), {}}));
      opened.push_back(SCScanDocument::documentWithURL(foundation::Url::fileURL(path)));
      EXPECT_TRUE(opened.back());
    }
    controller->openScanDocuments(opened);
    controller->hideScanBanner();
    // The change to image mode comes through the main loop. Commands sent before it would still
    // meet the window in its scanner mode, where most page commands are off.
    EXPECT_TRUE(spinUntil([&] { return controller->currentWorkMode() == kSCImageInteractionMode; }));
    return opened;
  }
  // In degrees, with a left turn positive and a right turn negative: one right turn from 0 gives
  // -90, and a left turn after it gives 0 again.
  static double angle(const std::shared_ptr<SCScanDocument>& page) {
    return page->geometrySettings()->bounds()->rotationAngle();
  }
  // The modifiers travel in the click itself. A click can therefore turn the other way without the
  // window having been told that Option is down, which is what setModifiers does.
  Event mouseUp(unsigned modifiers = 0) const {
    return Event::mouseEvent(EventType::LeftMouseUp, {5, 5}, modifiers, window);
  }
  // The characters are left empty, so only the key code can identify the key. The event goes
  // straight to the window and not through a queue, so its effect can be checked on the next line.
  void pressKey(unsigned short code) {
    window->sendEvent(Event::keyEvent(EventType::KeyDown, 0, window, "", "", code));
  }
  // The value is the full new state of the modifiers and not a change to it, so 0 means that every
  // modifier has been let go.
  void setModifiers(unsigned modifiers) {
    window->sendEvent(Event::keyEvent(EventType::FlagsChanged, modifiers, window, "", "", 58));
  }
  std::shared_ptr<foundation::UndoManager> undo() const { return window->undoManager(); }
  // An empty action leaves the tag alone to decide. The item is thrown away afterwards, so a test
  // that wants to see the title validation gives an item has to hold its own item.
  bool validate(const std::string& action, long tag = 0) {
    appkit::MenuItem item("", action);
    item.setTag(tag);
    return controller->validateMenuItem(item);
  }
  std::shared_ptr<SCRightSideBarPaneController> sideBar() { return controller->sideBarController(); }

  std::shared_ptr<ProbingResponder> responder = std::make_shared<ProbingResponder>();
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::shared_ptr<SCScanWindow> window;
  std::shared_ptr<SCMainWindowController> controller;
  std::shared_ptr<SCScanDocumentManager> pages;
  testsupport::TempDir files{"lumiro-commands"};
};

TEST_F(PageCommandsTest, TheRotateButtonFollowsTheSettingAndOptionTurnsTheOtherWay) {
  // Tag 1 makes right the plain direction: the click below gives -90 and the button shows
  // BB_Rotate_R. The window was opened without the setting, so the button is updated after it is
  // stored.
  foundation::UserDefaults::standard().setObject(std::int64_t(1), "SelectedRotationTag");
  controller->updateRotateImage();
  auto page = openPages({"A"})[0];
  controller->performRotateClick(mouseUp());
  EXPECT_DOUBLE_EQ(angle(page), -90);
  EXPECT_EQ(undo()->undoActionName(), text("ROTATE_RIGHT"));
  controller->performRotateClick(mouseUp(appkit::kEventModifierOption));
  EXPECT_DOUBLE_EQ(angle(page), 0);
  // The page is back at 0, but by a new left turn and not by an undo, so the name on top of the
  // undo stack changes to the left one.
  EXPECT_EQ(undo()->undoActionName(), text("ROTATE_LEFT"));

  // Holding Option shows the other direction and "delete all"; letting go
  // takes both back.
  EXPECT_EQ(controller->rotateButtonImageName(), "BB_Rotate_R");
  setModifiers(appkit::kEventModifierOption);
  EXPECT_TRUE(window->isOptionKeyDown());
  EXPECT_EQ(controller->rotateButtonImageName(), "BB_Rotate_L");
  EXPECT_EQ(controller->rotateButtonTooltip(), text("TOOLTIP_ROTATE_L"));
  EXPECT_EQ(controller->deleteButtonTitle(), text("DELETE_ALL"));
  EXPECT_EQ(controller->deleteButtonTooltip(), text("DELETE_ALL"));
  setModifiers(0);
  EXPECT_FALSE(window->isOptionKeyDown());
  EXPECT_EQ(controller->rotateButtonImageName(), "BB_Rotate_R");
  EXPECT_EQ(controller->rotateButtonTooltip(), text("TOOLTIP_ROTATE_R"));
  EXPECT_EQ(controller->deleteButtonTitle(), text("BUTTON_DELETE"));
  EXPECT_EQ(controller->deleteButtonTooltip(), text("TOOLTIP_DELETE"));
}

TEST_F(PageCommandsTest, RotateTagsTurnTheCurrentOrEveryPageAndNameTheUndoStep) {
  struct Case {
    long tag;
    double first, second;  // the angles of the two pages afterwards
    const char* actionName;
  };
  // With B current, tags 6 and 11 turn only B left and 7 and 12 only B right, while 16 and 17 turn
  // both pages. Tags 13 and 99 turn nothing, and the null name marks them as leaving no undo step.
  const Case cases[] = {{6, 0, 90, "ROTATE_LEFT"},   {11, 0, 90, "ROTATE_LEFT"},  {7, 0, -90, "ROTATE_RIGHT"},
                        {12, 0, -90, "ROTATE_RIGHT"}, {16, 90, 90, "ROTATE_LEFT"}, {17, -90, -90, "ROTATE_RIGHT"},
                        {13, 0, 0, nullptr},           {99, 0, 0, nullptr}};
  auto opened = openPages({"A", "B"});
  // The second angle in the table belongs to the current page, so the table holds only while the
  // last page opened is the current one.
  ASSERT_EQ(pages->currentDocument(), opened[1]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Each round needs an empty stack and a clean edited flag. Otherwise tag 13, which follows 17,
    // would find the window still marked as edited by the turn before it.
    undo()->removeAllActions();
    window->setDocumentEdited(false);
    appkit::MenuItem item("", kSCRotateImageAction);
    item.setTag(c.tag);
    // The item is passed as the sender because the direction and the scope are read from its tag.
    controller->performAction(kSCRotateImageAction, &item);
    EXPECT_DOUBLE_EQ(angle(opened[0]), c.first);
    EXPECT_DOUBLE_EQ(angle(opened[1]), c.second);
    EXPECT_EQ(window->isDocumentEdited(), c.actionName != nullptr);
    if (!c.actionName) continue;
    EXPECT_EQ(undo()->undoActionName(), text(c.actionName));
    spinFor(0.02);  // the event's undo group closes
    // A single undo has to bring both pages back. For tag 16 that means 90 and 90 return to 0 and
    // 0 together, so turning every page counts as one step and not one per page.
    undo()->undo();
    EXPECT_DOUBLE_EQ(angle(opened[0]), 0);
    EXPECT_DOUBLE_EQ(angle(opened[1]), 0);
  }
  // A sender that is neither a menu item nor the rotate control is ignored.
  controller->rotateImage(controller.get());
  EXPECT_DOUBLE_EQ(angle(opened[1]), 0);
}

TEST_F(PageCommandsTest, TheDeleteSheetsDeleteOnlyWithTheirDefaultButton) {
  struct Case {
    bool option;
    ModalResponse answer;
    const char* message;
    std::size_t pagesLeft;
  };
  // The "other" answer keeps all three pages under both messages. The default answer takes one
  // page without Option, leaving 2, and all of them with it, leaving 0.
  const Case cases[] = {{false, appkit::kAlertOtherReturn, "DELETE_SCAN_ITEM_TITLE", 3},
                        {false, appkit::kAlertDefaultReturn, "DELETE_SCAN_ITEM_TITLE", 2},
                        {true, appkit::kAlertOtherReturn, "DELETE_SCAN_TITLE", 3},
                        {true, appkit::kAlertDefaultReturn, "DELETE_SCAN_TITLE", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + std::to_string(c.answer));
    // The rounds leave 3, 2, 3 and 0 pages behind, so the rest is cleared to start again from
    // exactly three. The check for an empty list matters in the first round, when nothing is open
    // yet.
    if (!pages->scanDocuments().empty()) pages->deleteDocuments(pages->scanDocuments());
    auto opened = openPages({"A", "B", "C"});
    responder->shown.clear();
    // The answer refers to this round's row, so the sheet has to be over before the loop moves on.
    // The wait below sees to that.
    responder->answer = [&](const AlertRecord&) { return c.answer; };
    const unsigned modifiers = c.option ? unsigned(appkit::kEventModifierOption) : 0u;
    // Option is given twice: the window gets it as a held key, which changes the button's label,
    // and the click carries it as well.
    setModifiers(modifiers);
    controller->performRemoveClick(mouseUp(modifiers));
    // The sheet never opens under the "delete all" label.
    EXPECT_EQ(controller->deleteButtonTitle(), text("BUTTON_DELETE"));
    // A recorded alert alone is not enough. The sheet must also have left the window before the
    // pages are counted, because its answer is what deletes them.
    ASSERT_TRUE(spinUntil([&] { return !responder->shown.empty() && !window->attachedSheet(); }));
    EXPECT_EQ(responder->shown[0].messageText, text(c.message));
    EXPECT_EQ(responder->shown[0].informativeText, text("DELETE_SCAN_TEXT"));
    EXPECT_EQ(pages->scanDocuments().size(), c.pagesLeft);
    // The count does not tell which page went. The third page was opened last and so was the
    // current one, and it is the one that must be missing.
    if (c.pagesLeft == 2) {
      const auto& left = pages->scanDocuments();
      EXPECT_TRUE(std::find(left.begin(), left.end(), opened[2]) == left.end());  // the current one went
    }
    setModifiers(0);
  }
}

TEST_F(PageCommandsTest, ZoomStepsStopAtTheSliderEnds) {
  struct Case {
    const char* action;
    double from, to;
  };
  // The canvas actions step by 0.4: 1.5 gives 1.9 and 1.8 gives 1.4. From 1.7 the step would reach
  // 2.1 and stops at 2.0, and from 1.3 it would reach 0.9 and stops at 1.0. The clicked actions go
  // further, from 1.2 to 2.0 and from 1.6 to 1.0.
  const Case cases[] = {{kSCZoomInCanvasAction, 1.7, 2.0},  {kSCZoomInCanvasAction, 1.5, 1.9},
                        {kSCZoomOutCanvasAction, 1.3, 1.0}, {kSCZoomOutCanvasAction, 1.8, 1.4},
                        {kSCZoomInClickedAction, 1.2, 2.0}, {kSCZoomOutClickedAction, 1.6, 1.0}};
  openPages({"A"});
  const auto& canvas = controller->layout().canvasView;
  const auto& slider = controller->layout().zoomSlider;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.from));
    canvas->setZoomValue(c.from);
    // Setting the canvas zoom moves the slider too, so the two must agree before the step as well
    // as after it.
    EXPECT_DOUBLE_EQ(slider->doubleValue(), c.from);
    controller->performAction(c.action, nullptr);
    // Steps such as 1.8 less 0.4 are not exact in binary, hence the small tolerance.
    EXPECT_NEAR(canvas->zoomValue(), c.to, 1e-12);
    EXPECT_NEAR(slider->doubleValue(), c.to, 1e-12);
  }
  // The slider sets the zoom.
  slider->setDoubleValue(1.25);
  // The action is sent by hand with the slider as its sender, since the new zoom is read from the
  // slider.
  controller->performAction(kSCZoomSliderAction, slider.get());
  EXPECT_DOUBLE_EQ(canvas->zoomValue(), 1.25);
}

TEST_F(PageCommandsTest, CropModeFollowsTheCropZoomLimitAndLeavesOneUndoStep) {
  auto page = openPages({"A"})[0];
  auto geometry = page->geometrySettings();
  const Rect before = geometry->cropRect();
  // Starting away from 1.0 makes the reset on entering crop mode visible. The undo stack is
  // emptied next so that the count of steps at the end covers the crop mode alone.
  controller->layout().canvasView->setZoomValue(1.5);
  undo()->removeAllActions();

  controller->toggleCropping();
  ASSERT_TRUE(controller->cropViewController());
  EXPECT_TRUE(controller->isCorppingOn());
  EXPECT_FALSE(controller->isBatchRotatesEnabled());
  EXPECT_DOUBLE_EQ(controller->layout().canvasView->zoomValue(), 1.0);
  // The limit is taken from the crop controller and not written as a number. What is fixed is that
  // it lies above the usual 2.0 and that the window and the slider both take it over.
  const double max = controller->cropViewController()->maxViewScalingFactor();
  EXPECT_GT(max, 2.0);
  EXPECT_DOUBLE_EQ(controller->maxZoomValue(), max);
  EXPECT_DOUBLE_EQ(controller->layout().zoomSlider->maxValue(), max);
  EXPECT_FALSE(validate(kSCRotateAllImagesToLeftAction));
  // The overlay's zoom requests scale the canvas zoom.
  EXPECT_DOUBLE_EQ(controller->viewScaleFactorForCropViewController(*controller->cropViewController()), 1.0);
  // The 1.5 is a factor on the present zoom. Crop mode began at 1.0, so 1.0 times 1.5 gives a
  // canvas zoom of 1.5.
  controller->cropViewController(*controller->cropViewController(), 1.5, {100, 80});
  EXPECT_DOUBLE_EQ(controller->layout().canvasView->zoomValue(), 1.5);
  EXPECT_DOUBLE_EQ(controller->viewScaleFactorForCropViewController(*controller->cropViewController()), 1.5);

  // Two crop changes in the mode.
  geometry->setCropRect(Rect(10, 10, 200, 150));
  // Each short spin lets the event's undo group close, so the two crop changes fall into separate
  // groups. The one step found at the end then comes from leaving the mode and not from both
  // changes sharing an event.
  spinFor(0.02);
  geometry->setCropRect(Rect(20, 20, 100, 100));
  spinFor(0.02);
  controller->toggleCropping();
  EXPECT_FALSE(controller->cropViewController());
  EXPECT_DOUBLE_EQ(controller->maxZoomValue(), 2.0);
  EXPECT_DOUBLE_EQ(controller->layout().zoomSlider->maxValue(), 2.0);
  EXPECT_TRUE(controller->isBatchRotatesEnabled());
  spinFor(0.02);
  ASSERT_TRUE(undo()->canUndo());
  // One undo passes over the rectangle at 10, 10 and returns to the one from before the mode, and
  // nothing is left to undo after it.
  undo()->undo();
  EXPECT_EQ(geometry->cropRect(), before);
  EXPECT_FALSE(undo()->canUndo());

  // A zoom above the crop limit comes down to 2 when the mode ends.
  controller->toggleCropping();
  // The limit is known to be above 2 but perhaps not above 3, so the smaller value is used. With a
  // limit of 2.6 the zoom would be 2.6, and leaving the mode would still have to bring it down to
  // 2.0.
  controller->layout().canvasView->setZoomValue(std::min(max, 3.0));
  controller->toggleCropping();
  EXPECT_DOUBLE_EQ(controller->layout().canvasView->zoomValue(), 2.0);
}

TEST_F(PageCommandsTest, EscapeClosesThePopoverThenTheSectionThenThePaneThenGoesToTheWindow) {
  openPages({"A"});
  // The recorder is the first responder behind everything that opens below. As long as its list
  // stays empty, each Escape was used up by the thing it closed.
  auto recorder = std::make_shared<KeyRecorder>(Rect(0, 0, 10, 10));
  window->contentView()->addSubview(recorder);
  ASSERT_TRUE(window->makeFirstResponder(recorder));

  // The batch popover shows above its button and goes first.
  controller->performBatchClick(*controller->layout().batchButton);
  auto popover = controller->batchMenuPopover();
  ASSERT_TRUE(popover->isShown());
  EXPECT_TRUE(controller->isAttachedWindowVisible());
  // Converting to a null view gives window coordinates, so the popover's lower edge can be
  // compared with the button's upper edge.
  const Rect button = controller->layout().batchButton->convertRectToView(controller->layout().batchButton->bounds(), nullptr);
  EXPECT_GE(popover->frameView()->frame().minY(), button.maxY());
  EXPECT_FALSE(validate(kSCDeleteAllImagesAction) && popover->isShown());  // validation closes popovers
  // The validation above closed the popover, so it is opened again for the full screen and Escape
  // checks.
  controller->performBatchClick(*controller->layout().batchButton);
  // Full screen asked by a sender waits while the popover shows.
  int sender = 0;
  // Any pointer that is not null counts as a sender, so the address of a local integer will do.
  window->toggleFullScreen(&sender);
  EXPECT_FALSE(window->isFullScreen());
  pressKey(appkit::keycodes::kEscape);
  EXPECT_FALSE(popover->isShown());
  EXPECT_TRUE(recorder->keys.empty());

  // The info pane, then the edit pane's open section, then the edit pane.
  controller->performInfoClick();
  // The side bar state is 0 when closed, 1 for the edit pane and 2 for the info pane.
  EXPECT_EQ(sideBar()->sideBarState(), 2u);
  pressKey(appkit::keycodes::kEscape);
  EXPECT_EQ(sideBar()->sideBarState(), 0u);
  controller->adjustMenuItemClicked();
  EXPECT_EQ(sideBar()->sideBarState(), 1u);
  // The pane opens by giving its width constraint a positive constant, and the preview has to end
  // where the pane begins. Half a point is allowed for rounding.
  EXPECT_GT(controller->layout().sideBarWidthConstraint->constant(), 0);
  EXPECT_LE(controller->layout().scanPreviewSplitView->frame().maxX(),
            controller->layout().sideBarContainer->frame().minX() + 0.5);
  auto edit = sideBar()->editController();
  // Both conditions are needed: the section counts as expanded while it may still be moving, and
  // the Escape is meant for a section at rest.
  ASSERT_TRUE(spinUntil([&] { return edit->isAnyEditViewExpanded() && !edit->adjustView()->isAnimating(); }));
  EXPECT_FALSE(controller->isBatchRotatesEnabled());
  pressKey(appkit::keycodes::kEscape);
  ASSERT_TRUE(spinUntil([&] { return !edit->isAnyEditViewExpanded() && !edit->adjustView()->isAnimating(); }));
  EXPECT_EQ(sideBar()->sideBarState(), 1u);
  // An open section is what holds back the batch rotation. It is allowed again as soon as the
  // section closes, although the edit pane itself still shows.
  EXPECT_TRUE(controller->isBatchRotatesEnabled());
  pressKey(appkit::keycodes::kEscape);
  EXPECT_EQ(sideBar()->sideBarState(), 0u);
  EXPECT_DOUBLE_EQ(controller->layout().sideBarWidthConstraint->constant(), 0);
  EXPECT_TRUE(recorder->keys.empty());
  // Nothing is left open, so this Escape is the first to reach the recorder, and it must arrive
  // exactly once.
  pressKey(appkit::keycodes::kEscape);
  EXPECT_EQ(recorder->keys, std::vector<unsigned short>{appkit::keycodes::kEscape});

  // Forward delete is swallowed while a sheet shows, and only then.
  recorder->keys.clear();
  // This answer keeps the page, so the count at the end is still 1.
  responder->answer = [&](const AlertRecord&) { return appkit::kAlertOtherReturn; };
  controller->deleteSelectedItems();
  ASSERT_TRUE(window->attachedSheet());
  // The main loop must not run between opening the sheet and this key, or the sheet could be
  // answered and gone before the key is sent.
  pressKey(appkit::keycodes::kForwardDelete);
  EXPECT_TRUE(recorder->keys.empty());
  ASSERT_TRUE(spinUntil([&] { return !window->attachedSheet(); }));
  pressKey(appkit::keycodes::kForwardDelete);
  EXPECT_EQ(recorder->keys, std::vector<unsigned short>{appkit::keycodes::kForwardDelete});
  EXPECT_EQ(pages->scanDocuments().size(), 1u);
}

TEST_F(PageCommandsTest, TheCanvasIsBlackWhileAPaneShowsAndTheUsersGreyOtherwise) {
  openPages({"A"});
  const auto& canvas = controller->layout().canvasContainerView;
  controller->changeBackgroundColor(100);
  EXPECT_EQ(canvas->backgroundColor(), SCCanvasBackgroundColor(100));
  controller->performEditClick();
  EXPECT_EQ(canvas->backgroundColor(), appkit::Color::colorWithCalibratedWhite(0, 1));
  controller->changeBackgroundColor(10);  // ignored while a pane shows
  EXPECT_EQ(canvas->backgroundColor(), appkit::Color::colorWithCalibratedWhite(0, 1));
  controller->hideSidebarPanel();
  // The grey that returns is 50, neither the 100 painted before the pane opened nor the 10 refused
  // while it showed. Hiding the pane does not go back to the last value passed to
  // changeBackgroundColor.
  EXPECT_EQ(canvas->backgroundColor(), SCCanvasBackgroundColor(50));
}

// Windows of the "10.8" system redraw a pane that changed width only when
// their frame changes: the side bar nudges the frame there, and only there.
TEST_F(PageCommandsTest, OnlyOnTheOldSystemThePaneNudgesTheWindowFrame) {
  openPages({"A"});
  const Rect frame = window->frame();
  for (const char* version : {"6.1.0", "10.8.5"}) {
    SCOPED_TRACE(version);
    // The version is replaced for the whole process. It has to be put back after the loop, or
    // later tests would run as if on the last version set here.
    SOUtility::setSystemVersionStringForTesting(std::string(version));
    int changes = 0;
    // The observation and its counter live for one round, so each version starts from 0 changes.
    auto observation =
        window->observe("frame", foundation::ObservingOptions::None, [&](const foundation::KeyValueChange&) { ++changes; });
    controller->performEditClick();
    spinFor(0.05);
    controller->performEditClick();
    spinFor(0.05);
    // The first click opens the pane and the second closes it. On 10.8.5 each moves the frame away
    // and back, which makes 2 times 2 changes, and the frame ends as it began.
    EXPECT_EQ(changes, std::string(version) == "10.8.5" ? 4 : 0);
    EXPECT_EQ(window->frame(), frame);
  }
  SOUtility::setSystemVersionStringForTesting(std::nullopt);
}

TEST_F(PageCommandsTest, MenuValidationFollowsTheWindowsState) {
  // No pages, the scanner banner: scanning only.
  EXPECT_TRUE(validate(kSCScanNewItemAction));
  for (const char* action : {kSCAddNewItemAction, kSCSaveAsAction, kSCPrintAction, kSCDeleteAllImagesAction,
                             kSCZoomInCanvasAction, kSCCropMenuItemAction, "somethingElse:"})
    EXPECT_FALSE(validate(action)) << action;

  auto opened = openPages({"A", "B"});
  appkit::MenuItem add("", kSCAddNewItemAction);
  // The item is kept because validation rewrites its title as well as answering. The same item is
  // validated again later, when the title has to offer the way back.
  EXPECT_TRUE(controller->validateMenuItem(add));
  EXPECT_EQ(add.title(), text("Add New Item..."));
  struct Case {
    const char* action;
    long tag;
    bool enabled;
  };
  // Rows with an empty action are decided by their tag. Undo is off because nothing has been
  // changed yet, zoom out because nothing has zoomed in, and an unknown action is refused even
  // with pages open.
  const Case pageCases[] = {{"", kSCRotateLeftItemTag, true},  {"", kSCRotateAllLeftTag, true},
                            {"", kSCCurrentPageCommandTag, true}, {kSCRotateAllImagesToRightAction, 0, true},
                            {kSCDeleteSelectedItemsAction, 0, true}, {kSCItemInfoMenuItemAction, 0, true},
                            {kSCSaveAsAction, 0, true},            {kSCPrintAction, 0, true},
                            {kSCZoomInCanvasAction, 0, true},      {kSCZoomOutCanvasAction, 0, false},
                            {kSCStraightenMenuItemAction, 0, true}, {"", kSCUndoTag, false},
                            {"somethingElse:", 0, false}};
  for (const Case& c : pageCases) EXPECT_EQ(validate(c.action, c.tag), c.enabled) << c.action << " " << c.tag;

  // Undo needs a current page as well as something to undo.
  controller->rotateAllImagesToLeft();
  EXPECT_TRUE(validate("", kSCUndoTag));
  EXPECT_FALSE(validate("", kSCRedoTag));
  // The window validates undo itself, apart from the controller, and the two have to give the same
  // answer with and without a current page.
  appkit::MenuItem undoItem("", "undo:");
  undoItem.setTag(kSCUndoTag);
  EXPECT_TRUE(window->validateMenuItem(undoItem));
  // The undo step is still on the stack, but without a current page it is not offered. Deleting
  // the selection goes off too, while deleting all stays on because the pages are still there.
  pages->setCurrentDocument(nullptr);
  EXPECT_FALSE(validate("", kSCUndoTag));
  EXPECT_FALSE(window->validateMenuItem(undoItem));
  EXPECT_FALSE(validate(kSCDeleteSelectedItemsAction));
  EXPECT_TRUE(validate(kSCDeleteAllImagesAction));
  pages->setCurrentDocument(opened[0]);

  // The scanner banner over pages: only scanning and the way back.
  controller->addButtonClicked();
  ASSERT_EQ(controller->currentWorkMode(), kSCDeviceInteractionMode);
  EXPECT_TRUE(controller->validateMenuItem(add));
  EXPECT_EQ(add.title(), text("Return to Current Item"));
  EXPECT_TRUE(validate(kSCScanNewItemAction));
  EXPECT_FALSE(validate(kSCSaveAsAction));
  EXPECT_FALSE(validate("", kSCRotateLeftItemTag));
  // The same button leads both ways: the first click brought the banner over the pages, and this
  // one returns to them.
  controller->addButtonClicked();

  // A sheet or a miniaturised window: nothing.
  appkit::MenuItem fullScreen("", kSCToggleFullScreenAction);
  EXPECT_TRUE(window->validateMenuItem(fullScreen));
  window->miniaturize();
  EXPECT_FALSE(validate(kSCScanNewItemAction));
  EXPECT_FALSE(window->validateMenuItem(fullScreen));
  window->deminiaturize();
}

TEST_F(PageCommandsTest, EverythingIsOffDuringAScan) {
  auto browser = SCPDeviceBrowser::sharedBrowser();
  // The scanner list fills through the main loop, so looking for the test device earlier could
  // miss it.
  ASSERT_TRUE(spinUntil([&] { return browser->didEnumerateLocalDevices(); }));
  std::shared_ptr<imagecapture::ScannerDevice> ic;
  for (const auto& d : browser->prioritizedDevices())
    if (d->info().driverName == "test:0") ic = std::dynamic_pointer_cast<imagecapture::ScannerDevice>(d);
  ASSERT_TRUE(ic);
  // These options let SANE's test scanner read normally, with no added delay and no limit on the
  // size of a read. They are set here because the device is shared within the process and may
  // carry other values.
  ic->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", false}, {"read-limit", false}});
  auto device = SCPScanDevice::scanDeviceWithICDevice(ic);
  controller->setCurrentScanDevice(device);
  // The scan is requested only after the connection attempt has ended.
  ASSERT_TRUE(spinUntil([&] { return !controller->scanBannerController()->isConnecting(); }));
  openPages({"A"});
  // Printing has to be allowed now, so that the refusal below can be put down to the running scan.
  ASSERT_TRUE(validate(kSCPrintAction));
  auto preset = SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, 0},
                                                     {kSCMResolutionOptionName, 25},
                                                     {kSCMModeOptionName, kSCMModeGrayscale},
                                                     {kSCMCropOptionName, kSCMCropSizeNone},
                                                     {kSCMDuplexOptionName, kSCMDuplexOff}});
  // The delegate method is called directly, as the banner would call it. The scan counts as
  // running on return, so the checks follow without letting the loop run and perhaps finish it.
  controller->scanBannerControllerDidRequestScanFromDevice(*controller->scanBannerController(), device, preset);
  ASSERT_TRUE(controller->isScanInProgress());
  for (const char* action : {kSCScanNewItemAction, kSCAddNewItemAction, kSCPrintAction, kSCZoomInCanvasAction})
    EXPECT_FALSE(validate(action)) << action;
  EXPECT_FALSE(validate("", kSCRotateAllLeftTag));
  // The flatbed page asks for the next one: done.
  responder->answer = [&](const AlertRecord&) { return appkit::kAlertFirstButtonReturn + 1; };
  // The answer set just above is the second button, the one after the first. It has to be in place
  // before this wait, as the question comes up while the loop runs.
  ASSERT_TRUE(spinUntil([&] { return !controller->isScanInProgress(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(validate(kSCPrintAction));
}

TEST_F(PageCommandsTest, AGreyPageHidesTheColourRowOfTheAdjustSection) {
  auto grey = openPages({"G"}, true)[0];
  auto colour = openPages({"C"})[0];
  // The colour page was opened last and is current, so the grey one is chosen before the section
  // opens.
  pages->setCurrentDocument(grey);
  controller->adjustMenuItemClicked();
  auto box = SCColorAdjustmentController::defaultColorAdjustController()->adjustView();
  ASSERT_TRUE(spinUntil([&] { return box->isExpanded() && !box->isAnimating(); }));
  EXPECT_FALSE(box->showsAuxiliaryView());
  pages->setCurrentDocument(colour);
  // The open section follows a change of page at once, with no wait in between.
  EXPECT_TRUE(box->showsAuxiliaryView());
  pages->setCurrentDocument(grey);
  EXPECT_FALSE(box->showsAuxiliaryView());
  // The adjustment controller is a shared one, so the section is closed again and its animation
  // awaited before the test ends.
  controller->adjustMenuItemClicked();
  ASSERT_TRUE(spinUntil([&] { return !box->isExpanded() && !box->isAnimating(); }));
}

}  // namespace
