// Crop mode over a page scanned from SANE's test scanner through the
// window's job flow: the crop panel's ratio, a corner dragged with mouse
// events sent through the window, one settings write on release, and the
// single undo step the mode leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "appkit/alert_responder.h"
#include "appkit/animation.h"
#include "appkit/event.h"
#include "appkit/menu.h"
#include "appkit/pop_up_button.h"
#include "appkit/text_field.h"
#include "appkit/tests/appkit_fixture.h"
#include "foundation/undo_manager.h"
#include "imagecapture/scanner_device.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/app/SCScanWindow.h"
#include "lumiro/pages/SCAspectRatio.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCCropSettingsController.h"
#include "lumiro/pages/SCCropView.h"
#include "lumiro/pages/SCCropViewController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCScanDocument.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scan_window_fixture.h"
#include "window_test_support.h"

namespace {

using appkit::Event;
using appkit::EventType;
using foundation::Point;
using foundation::Rect;

using window_test::ProbingResponder;
using window_test::ScanWindowDelegate;
using window_test::spinFor;
using window_test::spinUntil;

// Scans one page from SANE's test scanner, opens crop mode on it and drags a crop corner with
// mouse events that go through the window. scanPage() supplies the page, settle() waits out the
// side bar's animations when the mode is switched, and send() turns points of the crop area into
// window events. Connecting, scanning and alerts advance through the main loop, so these stages
// are waited for with spinUntil() before the next one starts. While the mouse moves, the new
// rectangle lives in the crop view controller; the page's geometry settings get it on release.
class CropDragTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    appkit::setAlertResponder(responder);
    auto opened = window_test::openScanWindow(delegate);
    window = opened.window;
    controller = opened.controller;
  }
  void TearDown() override {
    // The pressed buttons are state of the Event class, not of this fixture. A test that stops
    // between mouse down and mouse up would otherwise leave the button held for the next one.
    appkit::Event::setPressedMouseButtons(0);
    controller->teardown();
    controller.reset();
    appkit::Application::shared()->setDelegate(nullptr);
    AppKitTest::TearDown();
  }

  // One flatbed page of the test scanner, through the banner's scan request
  // and the job flow ("Done" at the next-page question).
  std::shared_ptr<SCScanDocument> scanPage() {
    auto browser = SCPDeviceBrowser::sharedBrowser();
    EXPECT_TRUE(spinUntil([&] { return browser->didEnumerateLocalDevices(); }));
    std::shared_ptr<imagecapture::ScannerDevice> ic;
    for (const auto& d : browser->prioritizedDevices())
      if (d->info().driverName == "test:0") ic = std::dynamic_pointer_cast<imagecapture::ScannerDevice>(d);
    if (!ic) return nullptr;
    // SANE's test backend can be told to return an error, to delay its reads or to limit them.
    // These values turn that off whatever was set before, so the page arrives whole.
    ic->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", false}, {"read-limit", false}});
    auto device = SCPScanDevice::scanDeviceWithICDevice(ic);
    controller->setCurrentScanDevice(device);
    auto banner = controller->scanBannerController();
    // Setting the device starts a connection that ends later; the scan is requested only once the
    // banner is idle and holds this very device.
    if (!spinUntil([&] { return !banner->isConnecting() && banner->currentScanDevice() == device; })) return nullptr;
    // The answer must be in place before the request, because the alert comes up while the wait
    // further down runs the loop.
    responder->answer = [](const appkit::AlertRecord&) { return appkit::kAlertSecondButtonReturn; };
    controller->scanBannerControllerDidRequestScanFromDevice(
        *banner, device,
        SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceFlatbed},
                                             {kSCMResolutionOptionName, 50},
                                             {kSCMModeOptionName, kSCMModeGrayscale},
                                             {kSCMCropOptionName, kSCMCropSizeNone}}));
    auto pages = controller->documentManager();
    if (!spinUntil([&] {
          return !controller->isScanInProgress() && pages->scanDocuments().size() == 1 &&
                 controller->currentWorkMode() == kSCImageInteractionMode;
        }))
      return nullptr;
    return pages->currentDocument();
  }

  // Runs the side bar's animations to their end until `done`.
  bool settle(const std::function<bool()>& done) {
    return spinUntil([&] {
      appkit::AnimationContext::finishAllForTesting();
      return done();
    });
  }

  // A mouse event at a point of the overlay's crop area, sent through the
  // window as the user's mouse would.
  void send(EventType type, Point cropArea) {
    auto overlay = controller->cropViewController()->cropView();
    // Points are counted from the corner of the crop area, which lies inside the overlay's border.
    // With a border of 5 the point (0, 0) is (5, 5) in the overlay; the nullptr then asks for
    // window coordinates, as an event needs them.
    const double border = overlay->borderThickness();
    const Point inWindow = overlay->convertPointToView({cropArea.x + border, cropArea.y + border}, nullptr);
    // Set before the event is sent, so that a handler asking for the pressed buttons sees the
    // state that belongs to it: 1 for down and drag, 0 for up.
    appkit::Event::setPressedMouseButtons(type == EventType::LeftMouseUp ? 0 : 1);
    window->sendEvent(Event::mouseEvent(type, inWindow, 0, window));
    spinFor(0.01);
  }

  std::shared_ptr<ProbingResponder> responder = std::make_shared<ProbingResponder>();
  std::shared_ptr<ScanWindowDelegate> delegate = std::make_shared<ScanWindowDelegate>();
  std::shared_ptr<SCScanWindow> window;
  std::shared_ptr<SCMainWindowController> controller;
};

TEST_F(CropDragTest, ARightTopCornerDragKeepsTheRatioInsideTheImageAndLeavesOneUndoStep) {
  auto page = scanPage();
  ASSERT_TRUE(page);
  auto settings = page->geometrySettings();
  const foundation::Size image = settings->bounds()->extentSize();
  ASSERT_GT(image.width, 100);
  // A crop in the middle of the page before the mode starts.
  settings->setCropRect({image.width / 4, image.height / 4, image.width / 2, image.width / 4});
  spinFor(0.02);
  const Rect before = settings->cropRect();
  auto undo = window->undoManager();
  // The crop set above may have left an undo action; the stack is emptied so that the steps
  // counted at the end belong to the mode alone.
  undo->removeAllActions();

  // The crop menu item: the edit pane opens with its crop section.
  controller->cropMenuItemClicked();
  ASSERT_TRUE(settle([&] { return controller->isCorppingOn(); }));
  auto crop = controller->cropViewController();
  ASSERT_TRUE(crop && crop->cropView());

  // 2:1 through the crop panel: its custom entry chosen in the ratio
  // pop-up, then 2 and 1 typed into its fields.
  auto panel = SCCropSettingsController::defaultController();
  ASSERT_EQ(panel->settings(), settings);
  const auto entries = panel->entries();
  long customIndex = -1;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (std::dynamic_pointer_cast<SCCustomRatio>(entries[i])) customIndex = long(i);
  ASSERT_GE(customIndex, 0);
  auto selector = panel->mCropRectSelector();
  // Ratio items carry the index of their entry as represented object, since separators shift the
  // positions in the menu. Selecting an item does not run the action, which is why it is performed
  // by hand afterwards.
  for (long i = 0; i < selector->numberOfItems(); ++i) {
    const auto& represented = selector->itemAtIndex(i)->representedObject();
    if (!selector->itemAtIndex(i)->isSeparatorItem() && !represented.isNil() &&
        represented.as<std::int64_t>() == customIndex)
      selector->selectItemAtIndex(i);
  }
  panel->performAction("ratioSelectorDidChange:", selector.get());
  ASSERT_TRUE(std::dynamic_pointer_cast<SCCustomRatio>(panel->selectedRatio()));
  panel->mCustomWidth()->setStringValue("2");
  panel->mCustomHeight()->setStringValue("1");
  panel->controlTextDidEndEditing(*panel->mCustomHeight());
  spinFor(0.02);
  ASSERT_TRUE(settings->constrained());
  ASSERT_TRUE(settings->aspectRatio());
  EXPECT_NEAR(settings->aspectRatio()->floatValue(), 2, 1e-6);
  const Rect constrained = settings->cropRect();
  EXPECT_NEAR(constrained.width() / constrained.height(), 2, 1e-3);

  int writes = 0;
  auto watch = settings->observe("cropRect", foundation::ObservingOptions::None, [&](const auto&) { ++writes; });
  const Rect start = crop->displayingCropRect()->rect();
  send(EventType::LeftMouseDown, {start.maxX(), start.maxY()});
  EXPECT_EQ(crop->rectUpdateMode(), SCRectUpdateModeRightTopCorner);
  // The last event is 600 to the right and 400 up from the start. That move is 3:2, so a rectangle
  // that is still 2:1 can only come from the constraint.
  for (double step = 1; step <= 10; ++step)
    send(EventType::LeftMouseDragged, {start.maxX() + 60 * step, start.maxY() + 40 * step});
  EXPECT_EQ(writes, 0);
  const Rect dragged = crop->displayingCropRect()->rect();
  EXPECT_GT(dragged.width(), start.width());
  EXPECT_NEAR(dragged.width() / dragged.height(), 2, 1e-3);
  const foundation::Size area = crop->displayingSizeFromModelSize(image);
  EXPECT_LE(dragged.maxX(), area.width + 1e-6);
  EXPECT_LE(dragged.maxY(), area.height + 1e-6);
  EXPECT_TRUE(crop->cropView()->cropRect() == dragged);

  send(EventType::LeftMouseUp, {dragged.maxX(), dragged.maxY()});
  EXPECT_EQ(writes, 1);
  const Rect after = settings->cropRect();
  EXPECT_GE(after.minX(), -1e-6);
  EXPECT_GE(after.minY(), -1e-6);
  EXPECT_LE(after.maxX(), image.width + 1e-3);
  EXPECT_LE(after.maxY(), image.height + 1e-3);
  EXPECT_NEAR(after.width() / after.height(), 2, 1e-2);
  // An unchanged crop would pass the range and ratio checks above, so the drag must also have left
  // a trace.
  EXPECT_FALSE(after == constrained);

  // Leaving the mode: the ratio and the drag are one undo step.
  controller->cropMenuItemClicked();
  ASSERT_TRUE(settle([&] { return !controller->isCorppingOn(); }));
  ASSERT_TRUE(undo->canUndo());
  undo->undo();
  EXPECT_TRUE(settings->cropRect() == before);
  // A separate step for the ratio or for the drag would still be on the stack here.
  EXPECT_FALSE(undo->canUndo());
}

}  // namespace
