// Views: frame and bounds with their notifications, conversions through
// flipped and scaled views, the visible part, autoresizing, the order of
// moves between superviews and windows, live resizing, display and layout
// marks, tracking areas and cursor rectangles.
#include "appkit/view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appkit/cursor.h"
#include "appkit/tooltip.h"
#include "appkit/tracking_area.h"
#include "appkit/window.h"
#include "appkit_fixture.h"
#include "foundation/notification_center.h"

namespace appkit::testing {
namespace {

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using ::testing::ElementsAre;

using ViewTest = AppKitTest;

// Checks views on their own and in windows: geometry, notifications, conversions, resizing, moves,
// display marks, tracking areas, cursors and tool tips. Small subclasses flip the coordinates, log
// the callbacks or register areas, and the tests compare what they see with numbers worked out
// from the frames. Unflipped views measure up from the bottom left and flipped ones down from the
// top left, which accounts for much of the arithmetic. The notification center and the current
// cursor are shared by the process, so tests that touch them undo what they did at the end.
class FlippedView : public View {
 public:
  using View::View;
  bool isFlipped() const override { return true; }
};

// Notes every move and live-resize call it gets.
class LoggingView : public View {
 public:
  using View::View;
  // Not owned; the vector has to outlive the view's last callback. While it is null, calls go
  // unrecorded.
  std::vector<std::string>* log = nullptr;
  std::string name;

 protected:
  void note(const std::string& what) {
    if (log) log->push_back(name + " " + what);
  }
  // A null superview means the view is being taken out, and gets its own wording so that the log
  // tells the two apart.
  void viewWillMoveToSuperview(View* s) override { note(s ? "willMoveToSuperview" : "willMoveToNoSuperview"); }
  void viewDidMoveToSuperview() override { note("didMoveToSuperview"); }
  void viewWillMoveToWindow(const std::shared_ptr<Window>& w) override { note(w ? "willMoveToWindow" : "willMoveToNoWindow"); }
  void viewDidMoveToWindow() override { note("didMoveToWindow"); }
  void viewWillStartLiveResize() override { note("willStartLiveResize"); }
  void viewDidEndLiveResize() override { note("didEndLiveResize"); }
  void resetCursorRects() override {
    note("resetCursorRects");
    // One rectangle for each reset, so the test can see from cursorRects() that the reset took
    // effect.
    addCursorRect(Rect(1, 1, 5, 5), Cursor::arrowCursor());
  }
};

TEST_F(ViewTest, FrameChangesAnnounceOnceAndKeepTheBoundsScale) {
  auto v = std::make_shared<View>(Rect(0, 0, 100, 50));
  int frameNotes = 0, boundsNotes = 0, kvo = 0;
  auto& center = NotificationCenter::defaultCenter();
  // Passing the view as the object limits the observer to that view's notifications.
  auto t1 = center.addObserverForName(kViewFrameDidChangeNotification, v.get(), [&](const Notification& n) {
    ++frameNotes;
    EXPECT_EQ(n.objectAs<View>(), v);
  });
  auto t2 = center.addObserverForName(kViewBoundsDidChangeNotification, v.get(), [&](const Notification&) { ++boundsNotes; });
  auto o = v->observe("frame", foundation::ObservingOptions::None, [&](const foundation::KeyValueChange&) { ++kvo; });

  v->setFrame(Rect(10, 10, 200, 100));  // origin and size: one of each
  EXPECT_EQ(frameNotes, 1);
  EXPECT_EQ(kvo, 1);
  // The bounds had the frame's size, a scale of 1, so they grow with the frame.
  EXPECT_EQ(v->bounds(), Rect(0, 0, 200, 100));
  v->setFrame(Rect(10, 10, 200, 100));  // unchanged: nothing
  EXPECT_EQ(frameNotes, 1);

  v->setBoundsSize({100, 50});  // scaled 2:1 now
  EXPECT_EQ(boundsNotes, 1);
  v->setFrameSize({400, 100});
  // The scale of 2 frame points to a bounds unit is kept on each axis: 400 / 2 = 200 and 100 / 2 =
  // 50.
  EXPECT_EQ(v->bounds().size, (Size{200, 50}));
  EXPECT_EQ(frameNotes, 2);
  EXPECT_EQ(boundsNotes, 1);  // the frame's change is not a bounds change

  // This silences the notification only. Key-value observers still hear of the change, the third
  // after setFrame() and setFrameSize().
  v->setPostsFrameChangedNotifications(false);
  v->setFrameOrigin({0, 0});
  EXPECT_EQ(frameNotes, 2);
  EXPECT_EQ(kvo, 3);
  // The blocks capture this test's local counters by reference, so they must be gone from the
  // shared center before it returns.
  center.removeObserver(t1);
  center.removeObserver(t2);
}

TEST_F(ViewTest, PointsConvertThroughFlippedScaledAndScrolledViews) {
  auto window = Window::create(Rect(0, 0, 400, 300));
  auto content = window->contentView();
  // Its top edge is at 50 + 200 = 250 in the window, where its own y = 0 lies.
  auto flipped = std::make_shared<FlippedView>(Rect(100, 50, 200, 200));
  auto inner = std::make_shared<View>(Rect(10, 20, 50, 40));  // unflipped inside flipped
  auto scaled = std::make_shared<View>(Rect(0, 0, 100, 100));
  content->addSubview(flipped);
  flipped->addSubview(inner);
  content->addSubview(scaled);
  // 50 units now span 100 points. With the origin moved to x = -10, a local x maps to (x + 10) *
  // 2, so 0 lands at 20.
  scaled->setBoundsSize({50, 50});
  scaled->setBoundsOrigin({-10, 0});

  struct Case {
    const View* view;
    Point local;
    Point inWindow;
  } cases[] = {
      {flipped.get(), {0, 0}, {100, 250}},       // a flipped view's origin is its top left
      {flipped.get(), {0, 200}, {100, 50}},
      {inner.get(), {0, 0}, {110, 250 - 20 - 40}},  // bottom left of inner
      {inner.get(), {0, 40}, {110, 230}},
      {scaled.get(), {-10, 0}, {0, 0}},
      {scaled.get(), {0, 25}, {20, 50}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(foundation::nearlyEqual(c.view->convertPointToView(c.local, nullptr), c.inWindow))
        << foundation::toString(c.local);
    // The same pairs are run backwards, so both directions must agree.
    EXPECT_TRUE(foundation::nearlyEqual(c.view->convertPointFromView(c.inWindow, nullptr), c.local));
  }
  // The inner view's origin is its bottom left, which in the flipped parent is 20 + 40 = 60 down
  // from the top.
  EXPECT_TRUE(foundation::nearlyEqual(inner->convertPointToView({0, 0}, flipped.get()), Point{10, 60}));
  // A rectangle's origin is its corner of least x and y, so across the flip it becomes the top
  // left, giving the inner view's frame again.
  EXPECT_EQ(inner->convertRectToView(Rect(0, 0, 50, 40), flipped.get()), Rect(10, 20, 50, 40));
  // A size takes the scale but not the shifted origin.
  EXPECT_EQ(scaled->convertSizeToView({10, 10}, nullptr), (Size{20, 20}));
}

TEST_F(ViewTest, TheVisibleRectIsCutByAncestorsAndHiding) {
  auto outer = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto child = std::make_shared<View>(Rect(80, -10, 50, 50));
  outer->addSubview(child);
  // The parent leaves x from 80 to 100 and y from 0 to 40 of the child; less the child's origin
  // (80, -10) that is 0 to 20 and 10 to 50.
  EXPECT_EQ(child->visibleRect(), Rect(0, 10, 20, 40));
  outer->setBoundsOrigin({0, 20});  // scrolled: the child moves down and out at the bottom
  // The parent now shows y from 20 to 120 and the child ends at 40, so 20 to 40 remains, which is
  // 30 to 50 in the child.
  EXPECT_EQ(child->visibleRect(), Rect(0, 30, 20, 20));
  // Hiding an ancestor is enough; the child itself is not marked hidden.
  outer->setHidden(true);
  EXPECT_TRUE(child->visibleRect().isEmpty());
}

TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
  // The parent grows by 100 across and 50 up. A lone flexible part on an axis takes the whole
  // change. In the last case margin and size share it evenly, whatever their lengths: x goes from
  // 10 to 60 and the width from 20 to 70.
  struct Case {
    unsigned mask;
    Rect after;
  } cases[] = {
      {kViewNotSizable, Rect(10, 10, 20, 20)},
      {kViewWidthSizable | kViewHeightSizable, Rect(10, 10, 120, 70)},
      {kViewMinXMargin | kViewMaxYMargin, Rect(110, 10, 20, 20)},
      {kViewMinXMargin | kViewWidthSizable | kViewMinYMargin | kViewHeightSizable, Rect(60, 35, 70, 45)},
  };
  for (const auto& c : cases) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(Rect(10, 10, 20, 20));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrameSize({200, 150});
    EXPECT_EQ(child->frame(), c.after) << c.mask;
    // A view that does not autoresize its subviews leaves them alone.
    parent->setAutoresizesSubviews(false);
    // The parent shrinks back, yet the child keeps the frame it got from the growth.
    parent->setFrameSize({100, 100});
    EXPECT_EQ(child->frame(), c.after) << c.mask;
  }
}

TEST_F(ViewTest, MovesBetweenSuperviewsAndWindowsComeInOrder) {
  std::vector<std::string> log;
  auto window = Window::create(Rect(0, 0, 100, 100));
  auto a = std::make_shared<View>(Rect(0, 0, 50, 50));
  auto b = std::make_shared<View>(Rect(0, 0, 50, 50));
  auto v = std::make_shared<LoggingView>(Rect(0, 0, 10, 10));
  v->log = &log;
  v->name = "v";
  // The superview a is in no window, so no window callbacks come.
  a->addSubview(v);
  EXPECT_THAT(log, ElementsAre("v willMoveToSuperview", "v didMoveToSuperview"));
  log.clear();
  window->contentView()->addSubview(b);
  // The view leaves a without a separate move to no superview. The superview calls enclose the
  // window calls, and cursor rectangles are reset once the window is known.
  b->addSubview(v);  // from a to b, into the window
  EXPECT_THAT(log, ElementsAre("v willMoveToSuperview", "v willMoveToWindow", "v didMoveToWindow",
                               "v resetCursorRects", "v didMoveToSuperview"));
  EXPECT_EQ(v->superview(), b);
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(v->cursorRects().size(), 1u);
  log.clear();
  window->startLiveResize();
  EXPECT_TRUE(v->inLiveResize());
  window->endLiveResize();
  EXPECT_THAT(log, ElementsAre("v willStartLiveResize", "v didEndLiveResize"));
  log.clear();
  v->removeFromSuperview();
  // The did-calls come on removal too, so an override of viewDidMoveToWindow() may find no window.
  EXPECT_THAT(log, ElementsAre("v willMoveToNoSuperview", "v willMoveToNoWindow", "v didMoveToWindow",
                               "v didMoveToSuperview"));
  EXPECT_FALSE(v->window());
}

TEST_F(ViewTest, DisplayMarksGatherInTheViewAndTheWindow) {
  auto window = Window::create(Rect(0, 0, 200, 200));
  auto v = std::make_shared<View>(Rect(50, 50, 100, 100));
  window->contentView()->addSubview(v);
  // Starts from a clean state, so that only the marks made below are counted.
  window->clearNeedsDisplay();
  EXPECT_FALSE(v->needsDisplay());
  v->setNeedsDisplayInRect(Rect(0, 0, 10, 10));
  v->setNeedsDisplayInRect(Rect(20, 20, 10, 10));
  v->setNeedsDisplayInRect(Rect(0, 0, 0, 10));  // empty: ignored
  EXPECT_TRUE(v->needsDisplay());
  // The marks merge into one enclosing rectangle, which also takes in the unmarked area between
  // the two squares.
  EXPECT_EQ(v->needsDisplayRect(), Rect(0, 0, 30, 30));
  EXPECT_TRUE(window->viewsNeedDisplay());
  // The same rectangle in window coordinates, shifted by the view's origin of (50, 50).
  EXPECT_EQ(window->needsDisplayRect(), Rect(50, 50, 30, 30));
  window->clearNeedsDisplay();
  EXPECT_FALSE(v->needsDisplay());

  v->invalidateIntrinsicContentSize();
  // A changed intrinsic size concerns the view's surroundings, so the superview is marked for
  // layout.
  EXPECT_TRUE(window->contentView()->needsLayout());
  window->contentView()->layoutSubtreeIfNeeded();
  EXPECT_FALSE(v->needsLayout());
  EXPECT_EQ(v->intrinsicContentSize(), (Size{kViewNoIntrinsicMetric, kViewNoIntrinsicMetric}));
}

// Adds its tracking area and its cursor rectangle as a crop overlay does,
// from its constructor.
class OverlayView : public View {
 public:
  explicit OverlayView(const Rect& frame) : View(frame) {
    // The base constructor has already set the bounds from the frame. The number combines the five
    // options spelled out in the test below.
    addTrackingArea(std::make_shared<TrackingArea>(bounds(), 0x383));
  }
  void resetCursorRects() override {
    auto arrow = Cursor::arrowCursor();
    arrow->setOnMouseExited(true);
    addCursorRect(Rect(10, 10, 20, 20), arrow);
  }
};

TEST_F(ViewTest, TrackingAreasAndCursorRectsAreKeptWithTheirOptions) {
  auto window = Window::create(Rect(0, 0, 200, 200));
  auto overlay = std::make_shared<OverlayView>(Rect(0, 0, 300, 100));
  ASSERT_EQ(overlay->trackingAreas().size(), 1u);
  auto area = overlay->trackingAreas()[0];
  EXPECT_EQ(area->options(), kTrackingMouseEnteredAndExited | kTrackingMouseMoved | kTrackingActiveAlways |
                                 kTrackingAssumeInside | kTrackingInVisibleRect);
  EXPECT_EQ(area->owner(), overlay.get());
  window->contentView()->addSubview(overlay);
  // The overlay is 300 wide but the window shows 200 of it.
  EXPECT_EQ(area->effectiveRect(), Rect(0, 0, 200, 100));  // follows the visible part

  // Joining the window was enough to have the cursor rectangles set up; the test has not asked for
  // a reset yet.
  ASSERT_EQ(overlay->cursorRects().size(), 1u);
  EXPECT_EQ(overlay->cursorRects()[0].cursor->kind(), Cursor::Kind::Arrow);
  EXPECT_TRUE(overlay->cursorRects()[0].cursor->isSetOnMouseExited());
  window->invalidateCursorRectsForView(*overlay);
  window->resetCursorRects();
  EXPECT_EQ(overlay->cursorRects().size(), 1u);  // discarded before each reset

  overlay->removeTrackingArea(area);
  EXPECT_TRUE(overlay->trackingAreas().empty());
  // The local pointer keeps the area alive after its removal, so the cleared owner can be checked.
  EXPECT_EQ(area->owner(), nullptr);
  Cursor::crosshairCursor()->set();
  EXPECT_EQ(Cursor::currentCursor()->kind(), Cursor::Kind::Crosshair);
  // Puts the arrow back, since the current cursor would otherwise stay a crosshair after this
  // test.
  Cursor::arrowCursor()->set();
}

// A view's tool tip is what the window shows under the pointer: the deepest
// view with one answers, else its superviews in turn; a view without one
// and outside every tip gives none.
TEST_F(ViewTest, TheToolTipUnderAPointIsTheDeepestViewsOwn) {
  auto window = Window::create(Rect(0, 0, 200, 100));
  auto box = std::make_shared<View>(Rect(10, 10, 120, 60));
  auto inner = std::make_shared<View>(Rect(10, 10, 40, 20));
  auto plain = std::make_shared<View>(Rect(60, 10, 40, 20));
  window->contentView()->addSubview(box);
  box->addSubview(inner);
  box->addSubview(plain);
  box->setToolTip("the box");
  inner->setToolTip("the inner one");
  // In the window the inner view covers 20 to 60 across and 20 to 40 up, and the plain one starts
  // at x = 70, so the next point is in the plain view and gets the box's tip.
  EXPECT_EQ(toolTipAtWindowPoint(*window, {25, 25}), std::optional<std::string>("the inner one"));
  EXPECT_EQ(toolTipAtWindowPoint(*window, {75, 25}), std::optional<std::string>("the box"));
  EXPECT_EQ(toolTipAtWindowPoint(*window, {180, 90}), std::nullopt);
  inner->setToolTip("");
  EXPECT_EQ(toolTipAtWindowPoint(*window, {25, 25}), std::optional<std::string>("the box"));
}

}  // namespace
}  // namespace appkit::testing
