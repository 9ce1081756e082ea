// The crop interaction over a real page: the mapping, the hit zones and
// cursors, validated drags with one write on release, zoom requests, and
// the undo step a crop-mode session leaves.
#include <gtest/gtest.h>

#include <cmath>

#include "../editing/editing_test_support.h"
#include "../editing/page_test_support.h"
#include "appkit/cursor.h"
#include "appkit/event.h"
#include "appkit/view.h"
#include "foundation/undo_manager.h"
#include "lumiro/pages/SCAspectRatio.h"
#include "lumiro/pages/SCCropView.h"
#include "lumiro/pages/SCCropViewController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCScanDocumentManager.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPScanCaptureController.h"
#include "testsupport/main_loop.h"

namespace {

using appkit::Cursor;
using appkit::Event;
using appkit::EventType;
using foundation::Point;
using foundation::Rect;

// Stands in for the zoom delegate and keeps each request as a factor and a point, in the order
// they arrive, so tests can check both how many came and what they asked for.
class ZoomRecorder : public SCCropViewControllerDelegate {
 public:
  bool answersScalingRequest() const override { return true; }
  void cropViewController(SCCropViewController&, double factor, Point point) override {
    requests.push_back({factor, point});
  }
  // The scale doubles as the switch: at its initial 0 the recorder claims to have no scale factor
  // to offer, and a test that sets it above 0 turns the answer on.
  bool answersViewScaleFactor() const override { return scale > 0; }
  double viewScaleFactorForCropViewController(SCCropViewController&) override { return scale; }
  std::vector<std::pair<double, Point>> requests;
  double scale = 0;
};

// A 3000 × 1000 page under an overlay whose crop area is 600 × 400 points
// (container 620 × 420, border 10), so display = model × 0.2.
class CropInteraction : public page_test::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Called from SetUp and not from a constructor, so the override of a derived fixture is the
    // one that runs.
    page = makePage();
    ASSERT_TRUE(page);
    list->addDocuments({page});
    list->selectDocumentAtIndex(0);
    // Taken from the page already in the list and selected, so edits a test makes through these
    // settings concern the list's current document.
    settings = page->geometrySettings();
    container = std::make_shared<appkit::View>(Rect(50, 50, 620, 420));
    window->contentView()->addSubview(container);
  }
  // Teardown runs in reverse of the setup: the controller goes first, while the container and
  // window it has its overlay in still exist, then the list, then the base fixture.
  void TearDown() override {
    controller.reset();
    list.reset();
    PageTest::TearDown();
  }
  virtual std::shared_ptr<SCScanDocument> makePage() {
    return SCScanDocument::documentWithURL(writeImage("page.tiff", 3000, 1000));
  }
  // Not part of SetUp, because several tests must change the crop first to see what the controller
  // does with it when it is made.
  void makeController() {
    controller = SCCropViewController::initWithCropViewContainer(container, settings, 10, zoom);
    ASSERT_TRUE(controller);
  }
  // Events at display-space points: the overlay is 10 points in, the
  // container 50 points into the window.
  Event at(EventType type, Point display) const {
    return Event::mouseEvent(type, {display.x + 60, display.y + 60}, 0, window);
  }
  // The crop in display space, which is what the mouse points of the tests are given in;
  // settings->cropRect() is the same area in model units.
  Rect shown() const { return controller->displayingCropRect()->rect(); }
  // With no cursor set it answers Custom, so a comparison with a standard kind fails instead of
  // reading through a null pointer.
  static Cursor::Kind cursor() { return Cursor::currentCursor() ? Cursor::currentCursor()->kind() : Cursor::Kind::Custom; }

  testsupport::TempDir tmp{"pages-crop-tmp"};
  // Members are initialised in the order declared, so tmp must stay above this line for its path
  // to exist.
  testsupport::ScopedEnv tmpdir{"TMPDIR", tmp.path()};
  std::shared_ptr<SCScanDocumentManager> list = std::make_shared<SCScanDocumentManager>();
  std::shared_ptr<SCScanDocument> page;
  std::shared_ptr<SCGeometrySettings> settings;
  std::shared_ptr<appkit::View> container;
  std::shared_ptr<ZoomRecorder> zoom = std::make_shared<ZoomRecorder>();
  std::shared_ptr<SCCropViewController> controller;
};

// Scaled by 0.2, the crop has its edges at x 200 and 400 and at y 50 and 150, with y growing
// upwards. An edge zone starts 5 points before its edge and ends just short of 5 points after it,
// so the right edge takes 395 but not 405.
TEST_F(CropInteraction, HitZonesTakeEdgesBeforeCornersAndTheirLowerBoundOnly) {
  settings->setCropRect({1000, 250, 1000, 500});
  makeController();
  const Rect r = shown();
  ASSERT_TRUE(r == Rect(200, 50, 200, 100));
  // The side length fixes where a corner zone begins: 150 - 15 = 135, which is why 134 still hits
  // the left edge and 135 hits the corner.
  ASSERT_EQ(controller->cropView()->cornerSideLength(), 15);
  const struct {
    Point p;
    SCRectUpdateMode mode;
  } cases[] = {
      {{204.9, 100}, SCRectUpdateModeLeftEdge},       // less than 5 inside the left edge
      {{205, 100}, SCRectUpdateModeMoving},           // exactly 5 inside: the whole rectangle
      {{395, 100}, SCRectUpdateModeRightEdge},        // exactly 5 inside the right edge: still the edge
      {{405, 100}, SCRectUpdateModeNone},             // 5 outside the right edge: its upper bound
      {{194, 100}, SCRectUpdateModeNone},             // 6 outside
      {{300, 154}, SCRectUpdateModeTopEdge},
      {{300, 45}, SCRectUpdateModeBottomEdge},
      {{195, 150}, SCRectUpdateModeLeftTopCorner},    // (x - 5, y + h)
      {{200, 134}, SCRectUpdateModeLeftEdge},         // (x, y + h - 16)
      {{200, 135}, SCRectUpdateModeLeftTopCorner},
      {{404, 154}, SCRectUpdateModeRightTopCorner},
      {{195, 45}, SCRectUpdateModeLeftBottomCorner},
      {{399, 50}, SCRectUpdateModeRightBottomCorner},
  };
  for (const auto& c : cases)
    EXPECT_EQ(controller->hitTestPoint(c.p), c.mode) << c.p.x << ", " << c.p.y;

  const struct {
    Point p;
    Cursor::Kind kind;
  } cursors[] = {{{194, 100}, Cursor::Kind::Arrow},
                 {{300, 100}, Cursor::Kind::OpenHand},
                 {{204, 100}, Cursor::Kind::ResizeLeftRight},
                 {{300, 150}, Cursor::Kind::ResizeUpDown},
                 {{400, 150}, Cursor::Kind::Crosshair}};
  for (const auto& c : cursors) {
    // Starting from a cursor that no zone uses makes a move that sets nothing fail, rather than
    // pass on the cursor left by the previous case.
    Cursor::cursorOfKind(Cursor::Kind::IBeam)->set();
    controller->mouseMoved(at(EventType::MouseMoved, c.p));
    EXPECT_EQ(cursor(), c.kind) << c.p.x << ", " << c.p.y;
  }
  // Pressing inside the crop grabs the whole rectangle, and the open hand closes.
  controller->mouseDown(at(EventType::LeftMouseDown, {300, 100}));
  EXPECT_EQ(cursor(), Cursor::Kind::ClosedHand);
}

// The drag starts on the edge itself, so the edge follows the pointer.
TEST_F(CropInteraction, ADragStartsFromTheGrabbedEdgeNotFromWhereItWasHeld) {
  settings->setCropRect({1000, 250, 1000, 500});
  makeController();
  controller->mouseDown(at(EventType::LeftMouseDown, {203, 100}));
  // The press was 3 points inside the edge, yet the start is recorded on the edge at 200. Measured
  // from 203, the drag to 213 would move the edge by 10 to 210 and leave it trailing the pointer.
  EXPECT_EQ(controller->initialLocation().x, 200);
  controller->mouseDragged(at(EventType::LeftMouseDragged, {213, 100}));
  EXPECT_NEAR(shown().minX(), 213, 1e-9);
  // Only the grabbed edge moves; the opposite one stays at 400.
  EXPECT_NEAR(shown().maxX(), 400, 1e-9);
  // A drag outside the image is pulled back to its edge.
  controller->mouseDragged(at(EventType::LeftMouseDragged, {-80, 100}));
  EXPECT_NEAR(shown().minX(), 0, 1e-9);
}

TEST_F(CropInteraction, TheMappingAndTheLargestZoomFollowTheOverlay) {
  makeController();
  // The smaller of the two fits wins: 600 / 3000 = 0.2 across against 400 / 1000 = 0.4 up, so the
  // page fills the width and leaves height unused.
  EXPECT_DOUBLE_EQ(controller->displayingToActualSizeRatio(), 0.2);
  EXPECT_DOUBLE_EQ(controller->maxViewScalingFactor(), 50);
  EXPECT_TRUE(controller->displayingRectFromModelRect({1000, 500, 500, 250}) == Rect(200, 100, 100, 50));
  EXPECT_TRUE(controller->modelRectFromDisplayingRect({200, 100, 100, 50}) == Rect(1000, 500, 500, 250));
  // From here the delegate answers with a scale, and the limit grows with it: 50 without an
  // answer, 100 at scale 2.
  zoom->scale = 2;
  EXPECT_DOUBLE_EQ(controller->maxViewScalingFactor(), 100);

  int told = 0;
  auto watch = controller->observe("maxViewScalingFactor", foundation::ObservingOptions::None, [&](const auto&) { ++told; });
  // Resizing the container is all the test does; the overlay's frame, the ratio and the displayed
  // crop must follow without a call to the controller.
  container->setFrame(Rect(50, 50, 320, 220));  // crop area 300 × 200
  // One resize may notify more than once, so only the fact of being told is checked.
  EXPECT_GT(told, 0);
  EXPECT_DOUBLE_EQ(controller->displayingToActualSizeRatio(), 0.1);
  EXPECT_TRUE(controller->cropView()->frame() == container->bounds());
  // The crop is still the full page, so 3000 × 1000 at 0.1 shows as 300 × 100.
  EXPECT_TRUE(shown() == Rect(0, 0, 300, 100));
  // An empty overlay maps 1:1 rather than dividing by zero.
  container->setFrame(Rect(50, 50, 20, 20));
  // The border takes 10 points on each side, which uses up all 20 and leaves an area of 0 × 0.
  EXPECT_DOUBLE_EQ(controller->displayingToActualSizeRatio(), 1.0);
}

TEST_F(CropInteraction, AClickOnACropTooSmallToHandleZoomsWithoutCropping) {
  settings->setCropRect({1000, 250, 50, 50});  // 10 × 10 points
  makeController();
  ASSERT_FALSE(controller->displayingCropRect()->fitsMinSize());
  const double factor = controller->displayingCropRect()->scaleFactorToFitMinSize();
  // Making the controller over too small a crop already asks for a zoom, so later counts start
  // from one.
  ASSERT_EQ(zoom->requests.size(), 1u);  // once when made
  EXPECT_DOUBLE_EQ(zoom->requests[0].first, factor);
  // The point is the centre of the displayed crop: it starts at (200, 50) and is 10 × 10, giving
  // (205, 55).
  EXPECT_TRUE((zoom->requests[0].second == Point{205, 55}));

  // This is 2 points outside the left edge, where a crop of ordinary size would start an edge
  // drag. A crop below the minimum size turns the press into a zoom instead.
  controller->mouseDown(at(EventType::LeftMouseDown, {198, 52}));
  EXPECT_EQ(controller->rectUpdateMode(), SCRectUpdateModeZoom);
  // The zoom cursor: the application's image, its hot spot at a third.
  ASSERT_EQ(cursor(), Cursor::Kind::Custom);
  EXPECT_TRUE((Cursor::currentCursor()->hotSpot() == Point{8, 8}));
  // A drag between press and release must neither move the crop nor send a request; the second
  // request is checked only after the release.
  controller->mouseDragged(at(EventType::LeftMouseDragged, {230, 80}));
  controller->mouseUp(at(EventType::LeftMouseUp, {198, 52}));
  ASSERT_EQ(zoom->requests.size(), 2u);
  EXPECT_DOUBLE_EQ(zoom->requests[1].first, factor);
  EXPECT_TRUE(settings->cropRect() == Rect(1000, 250, 50, 50));
}

TEST_F(CropInteraction, LeavingWithTheButtonHeldMovesOnceMoreThenShowsTheArrow) {
  settings->setCropRect({1000, 250, 1000, 500});
  makeController();
  controller->mouseDown(at(EventType::LeftMouseDown, {400, 100}));
  // The pressed buttons are shared by the whole program, so they are put back to 0 right after the
  // exit. Left at 1, the second exit below would count as a drag too.
  Event::setPressedMouseButtons(1);
  controller->mouseExited(at(EventType::MouseExited, {450, 100}));
  Event::setPressedMouseButtons(0);
  // The press took the right edge at 400, and the exit at 450 acts as one last drag to that point.
  EXPECT_NEAR(shown().maxX(), 450, 1e-9);
  EXPECT_EQ(cursor(), Cursor::Kind::Arrow);
  // Without the button nothing moves.
  controller->mouseExited(at(EventType::MouseExited, {500, 100}));
  EXPECT_NEAR(shown().maxX(), 450, 1e-9);
}

TEST_F(CropInteraction, OnlyTheConstrainedFlagSwapsTheValidationStrategy) {
  makeController();
  auto validator = controller->validator();
  ASSERT_TRUE(validator);
  auto free = validator->strategy();
  // Bit 8 of the mask is what tells the two strategies apart here: clear while the ratio is free,
  // set once it is constrained.
  EXPECT_EQ(free->constraintsMask() & 8, 0u);
  settings->setCropRect({0, 0, 1500, 1000});
  // The same object is expected, not an equal one: a new crop must not replace the strategy.
  EXPECT_EQ(validator->strategy(), free);
  settings->setConstrained(true);
  auto constrained = validator->strategy();
  EXPECT_NE(constrained->constraintsMask() & 8, 0u);
  // Compared with the ratio the settings hold at this moment, since the test has not chosen one
  // yet.
  EXPECT_DOUBLE_EQ(constrained->aspectRatio(), settings->aspectRatio()->floatValue());
  settings->setAspectRatio(SCStandardRatio::standardRatioWithSize({6, 4}));
  // A new ratio is written into the strategy already in place, so a reference taken earlier sees 6
  // / 4 = 1.5 as well.
  EXPECT_EQ(validator->strategy(), constrained);
  EXPECT_DOUBLE_EQ(constrained->aspectRatio(), 1.5);
  settings->setConstrained(false);
  EXPECT_EQ(validator->strategy()->constraintsMask() & 8, 0u);
}

TEST_F(CropInteraction, ScaleToFitIsForcedOffWhileTheCropReachesBeyondTheImage) {
  makeController();
  // The angle matters to the rest of the test: the crop must lie within the straightened image
  // first and be pulled out of it later. The assertions below confirm that starting point, without
  // which the switch-off would prove nothing.
  settings->bounds()->setStraightenAngle(10);
  settings->setShouldScaleToFit(true);  // the user's choice, made elsewhere
  // The controller picks up a change made outside it and remembers it as the value to return to.
  EXPECT_TRUE(controller->initialScaleToFitValue());
  ASSERT_FALSE(settings->isCropRectExceedsBounds());
  ASSERT_TRUE(settings->shouldScaleToFit());

  const Rect r = shown();
  controller->mouseDown(at(EventType::LeftMouseDown, {r.maxX(), r.midY()}));
  // The right edge is pulled 300 points outwards, far enough to leave the straightened image.
  controller->mouseDragged(at(EventType::LeftMouseDragged, {r.maxX() + 300, r.midY()}));
  controller->mouseUp(at(EventType::LeftMouseUp, {r.maxX() + 300, r.midY()}));
  ASSERT_TRUE(settings->isCropRectExceedsBounds());
  // Two values now differ: the settings have the option off, while the controller still remembers
  // it as on.
  EXPECT_FALSE(settings->shouldScaleToFit());
  EXPECT_TRUE(controller->initialScaleToFitValue());  // its own change is not taken for the user's

  // Back inside the straightened image, the user's choice returns.
  const Rect centre(1200, 300, 600, 400);
  settings->setCropRect(centre);
  ASSERT_FALSE(settings->isCropRectExceedsBounds());
  EXPECT_TRUE(settings->shouldScaleToFit());
  // Switching the option back on must not refit or shift the crop that was just set.
  EXPECT_TRUE(settings->cropRect() == centre);
}

TEST_F(CropInteraction, TheOverlaySitsBeforeTheControllerAndLeavesWithIt) {
  // Without a container or without settings there is no controller at all, so callers must check
  // the result.
  EXPECT_FALSE(SCCropViewController::initWithCropViewContainer(nullptr, settings, 10, zoom));
  EXPECT_FALSE(SCCropViewController::initWithCropViewContainer(container, nullptr, 10, zoom));
  makeController();
  auto overlay = controller->cropView();
  EXPECT_EQ(overlay->superview(), container);
  EXPECT_EQ(overlay->borderThickness(), 10);
  // Events the overlay does not handle go to the controller and from there to the container, so
  // the controller is linked in between the two views.
  EXPECT_EQ(overlay->nextResponder(), controller);
  EXPECT_EQ(controller->nextResponder(), container);
  controller->setView(std::make_shared<appkit::View>());  // not an overlay: ignored
  EXPECT_EQ(controller->cropView(), overlay);

  // This drops the fixture's reference to the controller. The test holds its own reference to the
  // overlay, so it can still look at it afterwards and see it out of the view tree and the
  // responder chain.
  controller.reset();
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_EQ(overlay->nextResponder(), nullptr);
}

struct ImageRecorder : SCPScanUpdatesDelegate {
  std::vector<foundation::Dictionary> images;
  bool completed = false;
  void didScanImage(SCPScanCaptureController&, const foundation::Dictionary& info) override { images.push_back(info); }
  // Completion is recorded whether or not an error came with it, so a finished scan has to be
  // judged by the images collected.
  void scanCaptureControllerDidCompleteScanWithError(SCPScanCaptureController&, const foundation::Error*,
                                                    const foundation::Dictionary&) override {
    completed = true;
  }
};

// The page of one flatbed pass of SANE's test scanner.
class ScannedPageCrop : public CropInteraction {
 protected:
  // Each failure on the way returns null, which the assertion on the page in SetUp turns into a
  // failed test instead of a crash.
  std::shared_ptr<SCScanDocument> makePage() override {
    auto browser = SCPDeviceBrowser::sharedBrowser();
    // Devices are found while the main loop runs, so the loop is kept turning until the browser
    // reports the end of its search or 30 seconds pass.
    if (!testsupport::runMainLoopUntil([&] { return browser->didEnumerateLocalDevices(); }, std::chrono::seconds(30)))
      return nullptr;
    std::shared_ptr<imagecapture::ScannerDevice> scanner;
    for (const auto& d : browser->prioritizedDevices())
      if (d->info().driverName == "test:0") scanner = std::dynamic_pointer_cast<imagecapture::ScannerDevice>(d);
    // Null both when no device has the driver name and when the one that has it is not a scanner.
    if (!scanner) return nullptr;
    auto preset = SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceFlatbed},
                                                       {kSCMResolutionOptionName, 50},
                                                       {kSCMModeOptionName, kSCMModeGrayscale},
                                                       {kSCMCropOptionName, kSCMCropSizeNone}});
    auto capture = SCPScanCaptureController::initWithScanPreset(preset, SCPScanDevice::scanDeviceWithICDevice(scanner));
    auto recorder = std::make_shared<ImageRecorder>();
    capture->setDelegate(recorder);
    capture->capture();
    // Pressing on needs both a completed scan and exactly one image; a scan that ended with an
    // error and no image stops here.
    if (!testsupport::runMainLoopUntil([&] { return recorder->completed; }, std::chrono::seconds(60)) ||
        recorder->images.size() != 1)
      return nullptr;
    return SCScanDocument::documentWithAnalysisData(recorder->images[0]);
  }
  // Before the shared device browser starts, once per test program.
  testsupport::SaneTestBackend sane_;
};

TEST_F(ScannedPageCrop, ACornerDragKeepsTheRatioInsideTheImageAndWritesOnceOnRelease) {
  auto ratio = SCCustomRatio::customRatioWithSize({2, 1});
  editing_test::runAsOneEvent([&] {
    settings->setAspectRatio(ratio);
    settings->setConstrained(true);
  });
  const foundation::Size image = settings->bounds()->extentSize();
  // The height is a quarter of the image's width, not of its height, so the crop is 2:1 from the
  // start. An image 400 wide and 600 high would get (100, 150, 200, 100).
  editing_test::runAsOneEvent([&] { settings->setCropRect({image.width / 4, image.height / 4, image.width / 2, image.width / 4}); });
  const Rect before = settings->cropRect();
  // Opened after the starting crop is set and before the drag, so the step it leaves goes back to
  // that crop and not past it to the preparation above.
  list->startTemporaryUndoSessionForCurrentDocumentSettings(*settings);
  makeController();
  int writes = 0;
  // Watched only from here, so a write made while the controller was being set up would not be
  // counted.
  auto watch = settings->observe("cropRect", foundation::ObservingOptions::None, [&](const auto&) { ++writes; });

  const Rect start = shown();
  editing_test::runAsOneEvent([&] { controller->mouseDown(at(EventType::LeftMouseDown, {start.maxX(), start.maxY()})); });
  EXPECT_EQ(controller->rectUpdateMode(), SCRectUpdateModeRightTopCorner);
  EXPECT_TRUE(controller->cropView()->shouldDrawGrid());
  // Each step moves the pointer 60 across and 40 up, a slope of 1.5 that does not fit the 2:1
  // ratio, and the eighth is 480 points out. The drag thus tests both the ratio and the image's
  // limits.
  for (double step = 1; step <= 8; ++step)
    editing_test::runAsOneEvent([&] {
      controller->mouseDragged(at(EventType::LeftMouseDragged, {start.maxX() + 60 * step, start.maxY() + 40 * step}));
    });
  // During the drag only the displayed crop changes; the settings hear nothing until the button is
  // released.
  EXPECT_EQ(writes, 0);
  const Rect dragged = shown();
  EXPECT_GT(dragged.width(), start.width());
  const foundation::Size area = controller->displayingSizeFromModelSize(image);
  EXPECT_LE(dragged.maxX(), area.width + 1e-6);
  EXPECT_LE(dragged.maxY(), area.height + 1e-6);
  // Staying inside is not enough: the crop must have grown until it touches a limit. One side will
  // do, because the fixed ratio usually stops the other short of its own.
  EXPECT_TRUE(std::fabs(dragged.maxX() - area.width) < 1e-6 || std::fabs(dragged.maxY() - area.height) < 1e-6);
  EXPECT_NEAR(dragged.width() / dragged.height(), 2, 1e-3);
  // The overlay draws from its own copy of the rectangle, which must keep up with the
  // controller's.
  EXPECT_TRUE(controller->cropView()->cropRect() == dragged);

  editing_test::runAsOneEvent([&] { controller->mouseUp(at(EventType::LeftMouseUp, {dragged.maxX(), dragged.maxY()})); });
  EXPECT_EQ(writes, 1);
  EXPECT_FALSE(controller->cropView()->shouldDrawGrid());
  // Read back in model units, so the limits and the ratio are checked again after the conversion
  // from display space.
  const Rect after = settings->cropRect();
  EXPECT_GE(after.minX(), -1e-6);
  EXPECT_LE(after.maxX(), image.width + 1e-3);
  EXPECT_LE(after.maxY(), image.height + 1e-3);
  EXPECT_NEAR(after.width() / after.height(), 2, 1e-3);

  // Leaving crop mode: the session becomes one undo step.
  controller.reset();
  // Comes after the controller is gone, and turns what the session gathered into the step that the
  // undo below takes back.
  list->completeAllTemporaryUndoSessions();
  auto undo = window->undoManager();
  ASSERT_TRUE(undo->canUndo());
  undo->undo();
  // A single undo restores the crop from before the drag exactly, without a tolerance.
  EXPECT_TRUE(settings->cropRect() == before);
}

}  // namespace
