// The crop rectangle engine: free and constrained drags per mode (with the
// crossing of a corner's diagonal), ratio reshapes and fitting, quarter
// turns, straightening, reset, the minimal size, and a minimal size larger
// than the extent.
#include <gtest/gtest.h>

#include <cmath>

#include "lumiro/pages/SCCropRect.h"
#include "lumiro/pages/SCGeometricUtility.h"

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

::testing::AssertionResult RectNear(const Rect& actual, const Rect& expected, double tolerance) {
  // Returned as an AssertionResult so that a failure prints both rectangles instead of a bare
  // false.
  if (foundation::nearlyEqual(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << foundation::toString(actual) << " is not " << foundation::toString(expected);
}

// Builds the engine over an unturned image. Without a ratio the engine keeps the rectangle's own
// and does not apply it. With one, the ratio is set before it is switched on, so switching on
// already works with the wanted value.
std::shared_ptr<SCCropRect> engine(Rect rect, Size image = {1000, 1000}, double minimalEdge = 2,
                                   std::optional<double> ratio = std::nullopt) {
  auto e = SCCropRect::initWithRect(rect, SCBounds::boundsWithSize(image), minimalEdge);
  if (ratio) {
    e->setAspectRatio(*ratio);
    e->setShouldApplyAspectRatio(true);
  }
  return e;
}

// Creation gives null for missing bounds, a zero minimal edge or a rectangle with a zero side, so
// callers have to check the result.
TEST(CropEngine, NoEngineWithoutBoundsMinimalEdgeOrArea) {
  auto bounds = SCBounds::boundsWithSize({100, 100});
  EXPECT_FALSE(SCCropRect::initWithRect({0, 0, 10, 10}, nullptr, 2));
  EXPECT_FALSE(SCCropRect::initWithRect({0, 0, 10, 10}, bounds, 0));
  EXPECT_FALSE(SCCropRect::initWithRect({0, 0, 0, 10}, bounds, 2));
  auto e = SCCropRect::initWithRect({0, 0, 40, 10}, bounds, 2);
  // The ratio is width over height, taken from the rectangle given at creation: 40 / 10 = 4. It is
  // known from the start but constrains nothing until it is switched on.
  EXPECT_EQ(e->aspectRatio(), 4);
  EXPECT_FALSE(e->shouldApplyAspectRatio());
  EXPECT_EQ(e->minimalSize(), (Size{2, 2}));
  e->setShouldApplyAspectRatio(true);  // the rectangle's own ratio: nothing changes
  EXPECT_EQ(e->rect(), Rect(0, 0, 40, 10));
  // Once the ratio applies, the minimal edge of 2 belongs to the shorter side and the longer one
  // follows: 2 x 4 = 8 wide. For a ratio of 0.25 the sides swap roles, 2 wide and 2 / 0.25 = 8
  // high.
  EXPECT_EQ(e->minimalSize(), (Size{8, 2}));
  EXPECT_EQ(e->minimalSizeWithAspectRatio(0.25), (Size{2, 8}));
  // A ratio this close to zero is ignored: the earlier ratio and the rectangle both stay.
  e->setAspectRatio(0.00005);
  EXPECT_EQ(e->aspectRatio(), 4);
  EXPECT_EQ(e->rect(), Rect(0, 0, 40, 10));
}

// Y grows upwards, so the top edge of {100, 100, 200, 100} is at y = 200. A drag counts by its
// difference from the starting point, and an edge uses only its own axis: the right edge going
// from (300, 150) to (350, 170) adds 50 to the width and ignores the 20. An edge pulled past its
// opposite stops at the minimal size: the left edge stops at 298, 2 short of the right edge at
// 300.
TEST(CropEngine, DragsPerMode) {
  struct Case {
    const char* what;
    Rect rect;
    std::optional<double> ratio;  // applied when given
    SCRectUpdateMode mode;
    Point from, to;
    Rect expected;
  };
  // Worked examples for ratios: the top edge raised by 50 makes the height 150 and the width 300,
  // centred on x = 100, hence the origin at -50. For the left-top corner going from (2, 95) to
  // (-8, 110), the diagonal x + y = 100 is met at (-4, 104). Up to there the horizontal part adds
  // 6, after it the vertical part adds 6, so the side becomes 112.
  const Case cases[] = {
      {"right edge", {100, 100, 200, 100}, {}, SCRectUpdateModeRightEdge, {300, 150}, {350, 170}, {100, 100, 250, 100}},
      {"left edge past the right one", {100, 100, 200, 100}, {}, SCRectUpdateModeLeftEdge, {100, 150}, {350, 150},
       {298, 100, 2, 100}},
      {"bottom edge past the top", {100, 100, 200, 100}, {}, SCRectUpdateModeBottomEdge, {200, 100}, {200, 250},
       {100, 198, 200, 2}},
      {"top edge below the bottom", {100, 100, 200, 100}, {}, SCRectUpdateModeTopEdge, {200, 200}, {200, 0},
       {100, 100, 200, 2}},
      {"moving", {100, 100, 200, 100}, {}, SCRectUpdateModeMoving, {0, 0}, {10, -5}, {110, 95, 200, 100}},
      {"left-top corner", {100, 100, 200, 100}, {}, SCRectUpdateModeLeftTopCorner, {100, 200}, {90, 220},
       {90, 100, 210, 120}},
      {"right-bottom corner", {100, 100, 200, 100}, {}, SCRectUpdateModeRightBottomCorner, {300, 100}, {310, 90},
       {100, 90, 210, 110}},
      {"no mode", {100, 100, 200, 100}, {}, SCRectUpdateModeNone, {0, 0}, {50, 50}, {100, 100, 200, 100}},
      {"zoom", {100, 100, 200, 100}, {}, SCRectUpdateModeZoom, {0, 0}, {50, 50}, {100, 100, 200, 100}},
      {"unknown mode", {100, 100, 200, 100}, {}, static_cast<SCRectUpdateMode>(11), {0, 0}, {50, 50},
       {100, 100, 200, 100}},
      // Constrained: the other side follows the ratio, centred for an edge
      // and away from the opposite corner for a corner; no bounds check.
      {"top edge at ratio 2", {0, 0, 200, 100}, 2, SCRectUpdateModeTopEdge, {100, 100}, {100, 150}, {-50, 0, 300, 150}},
      {"left edge at ratio 2", {0, 0, 200, 100}, 2, SCRectUpdateModeLeftEdge, {0, 50}, {-50, 50},
       {-50, -12.5, 250, 125}},
      {"moving at ratio 2", {0, 0, 200, 100}, 2, SCRectUpdateModeMoving, {0, 0}, {7, 3}, {7, 3, 200, 100}},
      {"right-top corner, horizontal drives", {0, 0, 100, 100}, 1, SCRectUpdateModeRightTopCorner, {100, 90},
       {150, 110}, {0, 0, 150, 150}},
      {"right-top corner across the diagonal", {0, 0, 100, 100}, 1, SCRectUpdateModeRightTopCorner, {100, 90},
       {110, 160}, {0, 0, 160, 160}},
      {"left-top corner across the diagonal", {0, 0, 100, 100}, 1, SCRectUpdateModeLeftTopCorner, {2, 95},
       {-8, 110}, {-12, 0, 112, 112}},
      {"left-bottom corner, vertical drives", {0, 0, 200, 100}, 2, SCRectUpdateModeLeftBottomCorner, {10, 0},
       {10, -10}, {-20, -10, 220, 110}},
      // Starting on the diagonal and leaving it on the other side drives nothing.
      {"left-top corner from the diagonal", {0, 0, 100, 100}, 1, SCRectUpdateModeLeftTopCorner, {0, 100},
       {-10, 100}, {0, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh engine for each case, because the update further down changes the rectangle. The
    // cases with a ratio start from a rectangle that already has it, so applying it reshapes
    // nothing before the drag.
    auto e = engine(c.rect, {1000, 1000}, 2, c.ratio);
    // The location comes first and the starting point second. The preview has to run before the
    // update, as both measure the drag from the engine's current rectangle.
    EXPECT_TRUE(RectNear(e->expectedCropRectForLocation(c.to, c.from, c.mode), c.expected, 1e-9));
    EXPECT_EQ(e->rect(), c.rect);  // asking changes nothing
    e->updateCropRectForLocation(c.to, c.from, c.mode);
    EXPECT_TRUE(RectNear(e->rect(), c.expected, 1e-9));
  }
}

// The crossing point is where the driving axis changes during a constrained corner drag.
TEST(CropEngine, CrossingPointOfTheDragWithTheCornersDiagonal) {
  auto e = engine({0, 0, 100, 100}, {1000, 1000}, 2, 1.0);
  // The drag climbs 7 for each 1 to the right, from (100, 90). It meets y = x where 90 + 7d = 100
  // + d, so d = 5/3 and both coordinates are 101.667. In the drag table the same move widens the
  // side by 1.667 up to this point, then by 58.333 vertically, which gives 160.
  const Point c = e->crossingPointOnMovingToLocation({110, 160}, {100, 90}, SCRectUpdateModeRightTopCorner);
  EXPECT_NEAR(c.x, 101.0 + 2.0 / 3, 1e-9);
  EXPECT_NEAR(c.y, 101.0 + 2.0 / 3, 1e-9);
  // A vertical drag meets the diagonal above the start.
  const Point v = e->crossingPointOnMovingToLocation({50, 80}, {50, 20}, SCRectUpdateModeRightTopCorner);
  EXPECT_EQ(v, (Point{50, 50}));
  // Moving has no corner and so no diagonal; the answer is the zero point, which does not mean a
  // crossing there.
  EXPECT_EQ(e->crossingPointOnMovingToLocation({1, 2}, {3, 4}, SCRectUpdateModeMoving), (Point{0, 0}));
}

TEST(CropEngine, ANewRatioReshapesAboutTheCentreAndFitsTheExtent) {
  auto e = engine({0, 0, 400, 300}, {400, 300});
  e->setShouldApplyAspectRatio(true);
  // Reshaped about the centre to (100, -50, 200, 400), then shrunk into the extent.
  EXPECT_TRUE(RectNear(e->enclosedByBoundsExtentRect({100, -50, 200, 400}), Rect(125, 0, 150, 300), 1e-9));
  // Going from landscape 4:3 to portrait 0.5 turns the old width of 400 into the height, with a
  // width of 200. That is 100 too high for the extent, so both sides shrink by 300 / 400 to 150 x
  // 300.
  e->setAspectRatio(0.5);
  EXPECT_TRUE(RectNear(e->rect(), Rect(125, 0, 150, 300), 1e-9));
  struct Case {
    Rect rect;
    double ratio;
    Rect expected;
  };
  const Case cases[] = {
      {{100, 100, 100, 200}, 0.25, {125, 100, 50, 200}},   // both portrait: the height stays
      {{100, 100, 200, 100}, 4, {100, 125, 200, 50}},      // both landscape: the width stays
      {{100, 100, 100, 200}, 2, {50, 150, 200, 100}},      // the old height becomes the width
      {{100, 100, 200, 100}, 0.5, {150, 50, 100, 200}},    // the old width becomes the height
      {{100, 100, 200, 100}, 2.00005, {100, 100, 200, 100}},  // within the tolerance
  };
  // The ratio is not switched on in these engines: this call reshapes all the same, and it keeps
  // the centre.
  for (const Case& c : cases) {
    auto r = engine(c.rect, {1000, 1000});
    r->updateCropRectWithAspectRatio(c.ratio);
    EXPECT_TRUE(RectNear(r->rect(), c.expected, 1e-9)) << c.ratio;
  }
}

// A left turn makes the 400 x 300 extent 300 x 400. The new x is what lay above the rectangle, 300
// - 20 - 50 = 230, and the new y is the old x, 10. A right turn gives x = 20, the old y, and y =
// 400 - 10 - 100 = 290.
TEST(CropEngine, QuarterTurnsTurnTheRectangleAndTheBounds) {
  auto left = engine({10, 20, 100, 50}, {400, 300});
  left->rotateLeft();
  EXPECT_EQ(left->rect(), Rect(230, 10, 50, 100));
  EXPECT_EQ(left->bounds()->rotationAngle(), 90);
  auto right = engine({10, 20, 100, 50}, {400, 300});
  right->rotateRight();
  EXPECT_EQ(right->rect(), Rect(20, 290, 50, 100));
  EXPECT_EQ(right->bounds()->rotationAngle(), -90);

  // Four turns either way give the rectangle back, also straightened.
  for (double straighten : {0.0, 3.0}) {
    auto e = SCCropRect::initWithRect({35, 40, 120, 70}, SCBounds::boundsWithSize({400, 300}, 0, straighten), 2);
    for (int i = 0; i < 4; ++i) e->rotateLeft();
    EXPECT_TRUE(RectNear(e->rect(), Rect(35, 40, 120, 70), 1e-9));
    // Goes on from the result of the left turns, so the quarter turns of both loops cancel and the
    // angle ends at exactly 0.
    for (int i = 0; i < 4; ++i) e->rotateRight();
    EXPECT_TRUE(RectNear(e->rect(), Rect(35, 40, 120, 70), 1e-9));
    EXPECT_EQ(e->bounds()->rotationAngle(), 0);
  }
}

// The engine turns the very bounds object it was given, which is why the test can read the new
// angle from its own pointer.
TEST(CropEngine, StraighteningKeepsTheSizeOnTheSameImagePoint) {
  auto bounds = SCBounds::boundsWithSize({1000, 500});
  auto e = SCCropRect::initWithRect({400, 200, 200, 100}, bounds, 2);
  // Taken before straightening, while the bounds are unturned, so it can be compared with the
  // later centre mapped back through the bounds' transform.
  const Point centre = e->rect().center();
  e->updateCropRectOnRotatingBoundsByAngle(5);
  EXPECT_EQ(bounds->straightenAngle(), 5);
  EXPECT_NEAR(e->rect().width(), 200, 1e-9);
  EXPECT_NEAR(e->rect().height(), 100, 1e-9);
  const Point back = bounds->transformToBoundsCoordinates().apply(e->rect().center());
  EXPECT_NEAR(back.x, centre.x, 1e-9);
  EXPECT_NEAR(back.y, centre.y, 1e-9);
  // The angle is absolute, not added to the last one: passing 0 undoes the 5 degrees.
  e->updateCropRectOnRotatingBoundsByAngle(0);
  EXPECT_TRUE(RectNear(e->rect(), Rect(400, 200, 200, 100), 1e-9));

  // The whole image straightened: the crop stays in the extent, and fitting
  // shrinks it into the turned image.
  auto whole = SCCropRect::initWithRect({0, 0, 1000, 500}, SCBounds::boundsWithSize({1000, 500}), 2);
  whole->updateCropRectOnRotatingBoundsByAngle(5);
  const Size extent = whole->bounds()->extentSize();
  EXPECT_TRUE(Rect(-1e-9, -1e-9, extent.width + 2e-9, extent.height + 2e-9).contains(whole->rect()));
  EXPECT_TRUE(whole->canScaleToFit());
  whole->scaleToFitBounds();
  // A negative offset means that the rectangle sticks out of the turned image; the small allowance
  // is for rounding. Lying within the extent is not enough for this, hence the separate fitting
  // step.
  EXPECT_GE(whole->bounds()->minimalOffsetInfoForRect(whole->rect()).offset, -1e-6);
  EXPECT_LT(whole->rect().width(), 1000);
}

TEST(CropEngine, ResetScaleAndTheMinimalSize) {
  auto e = engine({10, 20, 100, 50}, {400, 300});
  EXPECT_EQ(e->rectForReset(), Rect(0, 0, 400, 300));
  EXPECT_TRUE(e->isResetAvailable());
  e->resetToBoundsSize();
  EXPECT_FALSE(e->isResetAvailable());
  // Reset takes the extent as turned: 400 x 300 at 90 degrees gives 300 x 400.
  auto turned = SCCropRect::initWithRect({10, 20, 100, 50}, SCBounds::boundsWithSize({400, 300}, 90, 0), 2);
  EXPECT_TRUE(RectNear(turned->rectForReset(), Rect(0, 0, 300, 400), 1e-9));

  // Scaling about the centre keeps the rectangle in the extent.
  auto s = engine({300, 200, 80, 80}, {400, 300});
  s->scaleXBy(1.00005, 0.99995);  // within the tolerance: nothing
  EXPECT_EQ(s->rect(), Rect(300, 200, 80, 80));
  // Doubling about the centre (340, 240) would reach from (260, 160) to (420, 320), 20 past the
  // extent on both axes, so the result has to be brought back inside.
  s->scaleXBy(2, 2);
  EXPECT_TRUE(Rect(0, 0, 400.000001, 300.000001).contains(s->rect())) << foundation::toString(s->rect());

  // Creation accepts a rectangle below the minimal size. Both sides need a factor of 2 / 1 = 2,
  // and growing about the centre (10.5, 10.5) puts the origin at 9.5.
  auto tiny = engine({10, 10, 1, 1}, {100, 100});
  EXPECT_EQ(tiny->scaleFactorToFitMinSize(), 2);
  EXPECT_FALSE(tiny->fitsMinSize());
  EXPECT_EQ(tiny->validatedAgainstMinimalSizeRect(tiny->rect()), Rect(9.5, 9.5, 2, 2));
  // A side of exactly the minimal edge counts as fitting.
  EXPECT_TRUE(engine({10, 10, 2, 5}, {100, 100})->fitsMinSize());
}

TEST(CropEngine, AMinimalSizeLargerThanTheExtentIsCentredInsteadOfPushedForever) {
  // A 10 x 10 image and a minimal edge of 20: the width can never fit.
  auto e = engine({50, 50, 30, 30}, {10, 10}, 20, 2.0);
  const Rect r = e->enclosedByBoundsExtentRect({50, 50, 30, 30});
  // Stops the test here, since the position checks below mean nothing for infinite or NaN
  // coordinates.
  ASSERT_TRUE(std::isfinite(r.minX()) && std::isfinite(r.minY()));
  EXPECT_GT(r.width(), 10);
  EXPECT_NEAR(r.midX(), 5, 1e-9);  // centred where it does not fit
  EXPECT_GE(r.minY(), -1e-9);       // inside where it does
  EXPECT_LE(r.maxY(), 10 + 1e-9);
  // Both dimensions too small.
  auto both = engine({50, 50, 30, 30}, {10, 10}, 20);
  const Rect b = both->enclosedByBoundsExtentRect({50, 50, 30, 30});
  EXPECT_NEAR(b.midX(), 5, 1e-9);
  EXPECT_NEAR(b.midY(), 5, 1e-9);
  both->setShouldApplyAspectRatio(true);
  // Reshaping has to end centred as well, not only the direct query.
  both->updateCropRectWithAspectRatio(3);
  EXPECT_NEAR(both->rect().midX(), 5, 1e-9);
}

}  // namespace
