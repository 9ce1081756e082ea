// The crop overlay and the centring clip view: dimming pixels, the handles
// and thirds as a recording sees them, the corner bars' length, the
// crop-area size notices, and a small or zoomed page kept centred.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appkit/cursor.h"
#include "appkit/graphics_context.h"
#include "appkit/scroll_view.h"
#include "appkit/tests/drawing_fixture.h"
#include "appkit/tracking_area.h"
#include "appkit/view_rendering.h"
#include "lumiro/pages/SCCenteringClipView.h"
#include "lumiro/pages/SCCropView.h"
#include "scanoutput/SOUtility.h"

using appkit::DrawingRecord;
using appkit::testing::near;
using appkit::testing::Pixel;
using appkit::testing::pixelAt;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

// The crop is given in the crop area's coordinates, which start inside the border: with a border
// of 10, a crop at (10, 10) is drawn at (20, 20) in the view.
std::shared_ptr<SCCropView> overlay(Rect frame, double border, Rect crop) {
  auto view = SCCropView::initWithFrame(frame);
  view->setBorderThickness(border);
  view->setCropRect(crop);
  return view;
}

TEST(CropOverlayTest, CornerBarsAreFifteenOrAThirdOfTheShorterSide) {
  struct Case {
    Size crop;
    double length;
  };
  // The change comes at a shorter side of 45, where a third is exactly 15. The value for 44 goes
  // through float because the length carries single precision, and the plain double 44.0 / 3 would
  // not compare equal.
  const Case cases[] = {{{30, 300}, 10}, {{60, 60}, 15}, {{300, 45}, 15}, {{44, 300}, static_cast<float>(44.0 / 3)},
                        {{600, 900}, 15}};
  for (const auto& c : cases)
    EXPECT_EQ(overlay({0, 0, 700, 1000}, 10, Rect({5, 5}, c.crop))->cornerSideLength(), c.length)
        << foundation::toString(c.crop);
}

TEST(CropOverlayTest, StartsOverTheWholeAreaWithItsTrackingArea) {
  auto view = SCCropView::initWithFrame({0, 0, 120, 90});
  // With no border set yet, the crop area is the whole frame.
  EXPECT_EQ(view->cropRect(), Rect(0, 0, 120, 90));
  ASSERT_EQ(view->trackingAreas().size(), 1u);
  EXPECT_EQ(view->trackingAreas()[0]->options(), 0x383u);
  EXPECT_EQ(view->trackingAreas()[0]->owner(), view.get());

  // The crop area follows the border and the frame, and says so.
  int notices = 0;
  auto watch = view->observe("cropableAreaSize", foundation::ObservingOptions::None,
                             [&](const foundation::KeyValueChange&) { ++notices; });
  // The border counts on both sides: 120 - 20 = 100 and 90 - 20 = 70. Widening the frame to 220
  // then gives 200. Each of the two changes must send exactly one notice.
  view->setBorderThickness(10);
  EXPECT_EQ(view->cropableAreaSize(), (Size{100, 70}));
  view->setFrameSize({220, 90});
  EXPECT_EQ(view->cropableAreaSize(), (Size{200, 70}));
  EXPECT_EQ(notices, 2);
  // The border is taken off both coordinates: (15 - 10, 12 - 10).
  EXPECT_EQ(view->cropAreaPointFromWindowPoint({15, 12}), (Point{5, 2}));

  // Discarding first makes sure that the single rectangle counted below comes from this reset.
  view->discardCursorRects();
  view->resetCursorRects();
  ASSERT_EQ(view->cursorRects().size(), 1u);
  // This is the starting crop of 120 x 90 moved in by the border, not the present crop area of 200
  // x 70: changing the border or the frame leaves the crop's size alone.
  EXPECT_EQ(view->cursorRects()[0].rect, Rect(10, 10, 120, 90));
  EXPECT_EQ(view->cursorRects()[0].cursor->kind(), appkit::Cursor::Kind::Arrow);
  EXPECT_TRUE(view->cursorRects()[0].cursor->isSetOnMouseExited());
}

TEST(CropOverlayTest, OutsideTheCropIsDimmedAtSeventyPercentBlack) {
  auto view = overlay({0, 0, 100, 80}, 10, {10, 10, 50, 40});  // R = (20, 20, 50, 40)
  auto bitmap = appkit::renderView(*view);
  ASSERT_TRUE(bitmap);
  // 70 percent of 255 is 178.5, which rounds to an alpha of 179.
  const Pixel dimmed{0, 0, 0, 179}, clear{0, 0, 0, 0}, white{255, 255, 255, 255};
  // One point in the border's corner, then one below, left of, right of and above R, so each side
  // of the dimming is hit.
  for (Point p : {(Point{5, 5}), (Point{50, 10}), (Point{10, 50}), (Point{85, 50}), (Point{45, 70})})
    EXPECT_TRUE(near(pixelAt(*bitmap, p.x, p.y), dimmed)) << foundation::toString(p);
  EXPECT_TRUE(near(pixelAt(*bitmap, 45, 40), clear));  // the crop shows the page
  EXPECT_TRUE(near(pixelAt(*bitmap, 20, 40), white));  // the frame, inside R
  // The bars begin 2 points outside R, at 18. Here they are 40 / 3 = 13.3 long, so the lower one
  // ends near y = 31.3 and the upper one, coming down from 62, ends near 48.7; y = 45 lies between
  // them.
  EXPECT_TRUE(near(pixelAt(*bitmap, 18, 25), white));  // a handle bar
  EXPECT_TRUE(near(pixelAt(*bitmap, 18, 45), dimmed));  // beyond the bar's 13.3 points

  // A crop over the whole area dims only the border strips; with no border
  // the dimming rectangles are empty.
  for (const Rect& r : SCCropView::dimmingRects({0, 0, 100, 80}, {0, 0, 100, 80}))
    EXPECT_FALSE(r.width() * r.height() > 0) << foundation::toString(r);
  // The crop area is 80 x 60 here, so R is (10, 10, 80, 60) and only the border is left to dim.
  auto whole = overlay({0, 0, 100, 80}, 10, {0, 0, 80, 60});
  auto b = appkit::renderView(*whole);
  EXPECT_TRUE(near(pixelAt(*b, 5, 40), dimmed));
  EXPECT_TRUE(near(pixelAt(*b, 50, 75), dimmed));
  EXPECT_TRUE(near(pixelAt(*b, 50, 40), clear));
}

TEST(CropOverlayTest, HandlesAndThirdsAsDrawn) {
  auto view = overlay({0, 0, 100, 80}, 10, {10, 10, 60, 45});  // R = (20, 20, 60, 45), L = 15
  view->setShouldDrawGrid(true);
  // Recording keeps the drawing operations, so paths, widths and colours can be compared exactly
  // instead of through pixels.
  auto context = appkit::GraphicsContext::recordingContext({0, 0, 100, 80});
  appkit::drawView(*view, view->bounds(), *context);
  // These point into the context's records, so the context must stay alive and nothing more may be
  // drawn into it while they are read.
  std::vector<const DrawingRecord*> strokes;
  for (const auto& r : context->records())
    if (r.kind == DrawingRecord::Kind::Stroke) strokes.push_back(&r);
  // Stops on a wrong count, because the strokes are indexed below.
  ASSERT_EQ(strokes.size(), 3u);  // the handles, the grid twice

  appkit::BezierPath bars;
  // R grown by 2 on every side. Negative sizes build a bar from a far corner back towards the
  // middle. The path elements are compared in order, so the order of the bars and their signs
  // matter.
  const Rect h(18, 18, 64, 49);
  for (const Rect& bar : {Rect(h.minX(), h.minY(), 15, 2), Rect(h.minX(), h.minY(), 2, 15),
                          Rect(h.maxX(), h.minY(), -15, 2), Rect(h.maxX(), h.minY(), -2, 15),
                          Rect(h.minX(), h.maxY(), 15, -2), Rect(h.minX(), h.maxY(), 2, -15),
                          Rect(h.maxX(), h.maxY(), -2, -15), Rect(h.maxX(), h.maxY(), -15, -2)})
    bars.appendBezierPathWithRect(bar);
  EXPECT_EQ(strokes[0]->path.elements(), bars.elements());
  EXPECT_EQ(strokes[0]->path.lineWidth(), 2);
  EXPECT_EQ(strokes[0]->color, appkit::Color::colorWithCalibratedWhite(0, 0.7));

  // R is 60 x 45, so the thirds are 20 and 15 apart: x = 40 and 60, y = 35 and 50.
  appkit::BezierPath thirds;
  thirds.moveToPoint({40, 20});
  thirds.lineToPoint({40, 65});
  thirds.moveToPoint({60, 20});
  thirds.lineToPoint({60, 65});
  thirds.moveToPoint({20, 35});
  thirds.lineToPoint({80, 35});
  thirds.moveToPoint({20, 50});
  thirds.lineToPoint({80, 50});
  EXPECT_EQ(strokes[1]->path.elements(), thirds.elements());
  // The wide dark stroke goes first and the thin white one over it, which leaves a dark edge on
  // both sides of the line.
  EXPECT_EQ(strokes[1]->path.lineWidth(), 2);
  EXPECT_EQ(strokes[1]->color, appkit::Color::colorWithCalibratedWhite(0, 0.4));
  EXPECT_EQ(strokes[2]->path.lineWidth(), 1);
  EXPECT_EQ(strokes[2]->color, appkit::Color::whiteColor());
}

// A scroll view of 200 x 100 whose clip view centres the document.
struct Scrolled {
  // The members' initialisers have run before this body. The clip view is installed before the
  // document so that the document lands in it, and the document has its size by then, so the tests
  // can read a settled origin at once.
  explicit Scrolled(Size document) {
    scroll->setContentView(clip);
    document_->setFrame(Rect({0, 0}, document));
    scroll->setDocumentView(document_);
  }
  std::shared_ptr<appkit::ScrollView> scroll = std::make_shared<appkit::ScrollView>(Rect(0, 0, 200, 100));
  std::shared_ptr<SCCenteringClipView> clip = std::make_shared<SCCenteringClipView>();
  std::shared_ptr<appkit::View> document_ = std::make_shared<appkit::View>();
};

// The origin is half the difference between document and clip: (120 - 200) / 2 = -40 and (40 -
// 100) / 2 = -30. The visible centre is then the document's own, (60, 20).
TEST(CenteringClipViewTest, ASmallDocumentIsCentredWithANegativeOrigin) {
  Scrolled small({120, 40});
  EXPECT_EQ(small.clip->bounds().origin, (Point{-40, -30}));
  EXPECT_EQ(small.clip->centerPoint(), (Point{60, 20}));
  // The halves are -39.5 and -29.5, which become -40 and -30.
  Scrolled odd({121, 41});  // halves round away from zero
  EXPECT_EQ(odd.clip->bounds().origin, (Point{-40, -30}));

  // A larger document scrolls between 0 and the difference only.
  Scrolled large({500, 300});
  // The limits are 500 - 200 = 300 and 300 - 100 = 200; x is cut to the upper one and y to 0.
  large.clip->scrollToPoint({1000, -50});
  EXPECT_EQ(large.clip->bounds().origin, (Point{300, 0}));
  // Half the clip's size is taken off the centre: 250 - 100 = 150 and 150 - 50 = 100.
  large.clip->setCenterPoint({250, 150});
  EXPECT_EQ(large.clip->bounds().origin, (Point{150, 100}));
  EXPECT_EQ(large.clip->centerPoint(), (Point{250, 150}));
  EXPECT_EQ(large.clip->parentScrollView(), large.scroll);
}

TEST(CenteringClipViewTest, ZoomKeepsTheVisibleCentreOnThePage) {
  Scrolled page({500, 300});
  EXPECT_EQ(page.clip->zoomValue(), 1);  // never set
  page.clip->setCenterPoint({250, 150});
  // The canvas doubles, then the clip view hears the zoom.
  page.document_->setFrameSize({1000, 600});
  // The document has to grow first. Centring on (500, 300) needs the origin (400, 250), which the
  // old size would limit to (300, 200).
  page.clip->setZoomValue(2);
  EXPECT_EQ(page.clip->centerPoint(), (Point{500, 300}));
  EXPECT_EQ(page.clip->zoomValue(), 2);
  page.clip->setZoomValue(0.00001);  // reads as 1 from now on
  EXPECT_EQ(page.clip->zoomValue(), 1);
}

TEST(CenteringClipViewTest, OnlyTheOldSystemRecentresOnBoundsChanges) {
  for (const char* version : {"6.1.0", "10.8.5"}) {
    // Set before the views are built and woken, so that the whole setup sees the version.
    SOUtility::setSystemVersionStringForTesting(version);
    Scrolled page({500, 300});
    // Called by hand, as these views are not loaded from a nib.
    page.clip->awakeFromNib();
    page.clip->setBoundsOrigin({10, 10});
    // Re-centring on the bounds' own centre keeps them, rounded.
    EXPECT_EQ(page.clip->bounds().origin, (Point{10, 10})) << version;
    // A whole origin looks the same with or without re-centring; a fractional one tells them
    // apart, since only re-centring rounds it to (10, 11).
    page.clip->setBoundsOrigin({10.4, 10.6});
    EXPECT_EQ(page.clip->bounds().origin, std::string(version) == "10.8.5" ? (Point{10, 11}) : (Point{10.4, 10.6}))
        << version;
  }
  // Drops the override so that it does not reach later tests. The checks above are all EXPECTs, so
  // a failing one does not skip this line.
  SOUtility::setSystemVersionStringForTesting(std::nullopt);
}

}  // namespace
