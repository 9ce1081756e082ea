// Crop drag validation: the collision measure, the corrections of both
// strategies at inclination 0 (against rectangles a test delegate or the
// real crop engine gives), the minimal-size snaps, and the cases that would
// never settle without a pass limit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "lumiro/pages/SCBaseValidationStrategy.h"
#include "lumiro/pages/SCCropRect.h"

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

// The crop interaction's part: the rectangle a location gives, counted.
struct Interaction : SCLocationValidatorDelegate {
  std::function<Rect(Point, SCRectUpdateMode)> rectFor;
  int requests = 0;
  std::optional<Rect> updatedRectForIntermediateLocation(Point location, SCRectUpdateMode mode) override {
    ++requests;
    return rectFor(location, mode);
  }
};

const Rect kImage{0, 0, 100, 100};

std::shared_ptr<SCLocationValidator> validator(std::shared_ptr<ISCLocationValidationStrategy> strategy,
                                               const std::shared_ptr<Interaction>& interaction) {
  auto v = SCLocationValidator::validatorWithStrategy(std::move(strategy));
  v->setDelegate(interaction);
  return v;
}

std::shared_ptr<ISCLocationValidationStrategy> freeStrategy() {
  return SCBaseValidationStrategy::strategyWithExternalRect(kImage, 0, {2, 2});
}
std::shared_ptr<ISCLocationValidationStrategy> constrained(double ratio, Size minimal = {4, 2}) {
  return SCConstrainedValidationStrategy::strategyWithExternalRect(kImage, 0, minimal, ratio);
}

TEST(DragValidation, StrategiesNeedAnExternalRectAMinimalSizeAndARatio) {
  EXPECT_FALSE(SCBaseValidationStrategy::strategyWithExternalRect({}, 0, {2, 2}));
  EXPECT_FALSE(SCBaseValidationStrategy::strategyWithExternalRect(kImage, 0, {}));
  EXPECT_FALSE(SCConstrainedValidationStrategy::strategyWithExternalRect(kImage, 0, {2, 2}, 0));
  EXPECT_FALSE(SCConstrainedValidationStrategy::strategyWithExternalRect(kImage, 0, {2, 2}, -1));
  EXPECT_FALSE(SCLocationValidator::validatorWithStrategy(nullptr));
  EXPECT_EQ(freeStrategy()->constraintsMask(), 7u);
  EXPECT_EQ(constrained(2)->constraintsMask(), 15u);
}

TEST(DragValidation, CollisionInformation) {
  auto s = SCBaseValidationStrategy::strategyWithExternalRect(kImage, 0, {2, 2});
  struct Case {
    Rect rect;
    SCCollisionEdge edge;
    std::optional<double> overflow;
  };
  const Case cases[] = {
      {{-2, 90, 50, 15}, SCCollisionEdgeTop, 5},  // 2 on the left, 5 at the top
      {{10, 10, 20, 20}, SCCollisionEdgeNone, std::nullopt},
      {{-0.00005, 10, 20, 20}, SCCollisionEdgeNone, std::nullopt},
      {{110, 10, 20, 20}, SCCollisionEdgeRight, 30},
      {{10, -4, 20, 20}, SCCollisionEdgeBottom, 4},
      {{-7, -3, 20, 20}, SCCollisionEdgeLeft, 7},
  };
  for (const Case& c : cases) {
    const SCCollisionInfo info = s->collisionInfoForRect(c.rect);
    EXPECT_EQ(info.edge, c.edge) << foundation::toString(c.rect);
    EXPECT_EQ(info.overflow, c.overflow) << foundation::toString(c.rect);
  }
  // Inclined external rectangles.
  auto negative = SCBaseValidationStrategy::strategyWithExternalRect({5, 5, 100, 40}, -30, {2, 2});
  EXPECT_EQ(negative->actualExternalRect(), Rect(0, 0, 40, 100));
  EXPECT_NEAR(negative->inclinationInRadians(), 3.141592653589793 / 3, 1e-12);
  EXPECT_EQ(s->translatePointToExternalRectCoordinateSystem({3, 4}), (Point{3, 4}));
  EXPECT_EQ(s->boundingRectForRect({1, 2, 3, 4}), Rect(1, 2, 3, 4));
}

TEST(DragValidation, CorrectionsAtInclinationZero) {
  // The rectangle has its dragged edge or corner at the location, so each
  // correction moves it back by what sticks out.
  auto atLocation = [](Rect base) {
    return [base](Point p, SCRectUpdateMode mode) {
      Rect r = base;
      switch (mode) {
        case SCRectUpdateModeMoving:
          return Rect(p.x, p.y, base.width(), base.height());
        case SCRectUpdateModeRightEdge:
          r.size.width = p.x - r.minX();
          return r;
        case SCRectUpdateModeBottomEdge:
          r.size.height = r.maxY() - p.y;
          r.origin.y = p.y;
          return r;
        case SCRectUpdateModeLeftTopCorner:
          return Rect(p.x, p.y - base.height(), base.width(), base.height());
        default:
          return r;
      }
    };
  };
  struct Case {
    const char* what;
    std::shared_ptr<ISCLocationValidationStrategy> strategy;
    SCRectUpdateMode mode;
    Rect base;
    Point location;
    Point expected;
  };
  const Case cases[] = {
      {"move out by 30 on the right", freeStrategy(), SCRectUpdateModeMoving, {0, 0, 20, 20}, {110, 10}, {80, 10}},
      {"move out at a corner", freeStrategy(), SCRectUpdateModeMoving, {0, 0, 20, 20}, {-5, 90}, {0, 80}},
      {"right edge past the image", freeStrategy(), SCRectUpdateModeRightEdge, {10, 10, 50, 50}, {120, 30}, {100, 30}},
      {"bottom edge past the image", freeStrategy(), SCRectUpdateModeBottomEdge, {10, 10, 50, 50}, {30, -8}, {30, 0}},
      // Constrained left-top corner, ratio 2, out by 4 at the top: (+8, -4).
      {"constrained corner", constrained(2), SCRectUpdateModeLeftTopCorner, {0, 0, 40, 20}, {10, 104}, {18, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto interaction = std::make_shared<Interaction>();
    interaction->rectFor = atLocation(c.base);
    auto v = validator(c.strategy, interaction);
    const Point p = v->validateLocation(c.location, c.location, c.mode);
    EXPECT_NEAR(p.x, c.expected.x, 1e-9);
    EXPECT_NEAR(p.y, c.expected.y, 1e-9);
    EXPECT_EQ(v->currentMode(), SCRectUpdateModeNone);
  }
}

TEST(DragValidation, AgainstTheCropEngine) {
  // The crop interaction asks the engine for the rectangle of each location.
  struct Case {
    const char* what;
    Rect rect;
    double ratio;  // 0: free
    SCRectUpdateMode mode;
    Point from, to, expected;
  };
  const Case cases[] = {
      // Ratio 2, the bottom edge dragged down by 8: the width grows by 16,
      // 3 past the left edge; the location moves up by 2 x 3 / 2.
      {"constrained bottom edge", {5, 50, 60, 30}, 2, SCRectUpdateModeBottomEdge, {35, 50}, {35, 42}, {35, 45}},
      {"constrained right edge", {50, 40, 40, 20}, 2, SCRectUpdateModeRightEdge, {90, 50}, {130, 50}, {100, 50}},
      {"free left-bottom corner", {20, 20, 40, 40}, 0, SCRectUpdateModeLeftBottomCorner, {20, 20}, {-10, -30},
       {0, 0}},
      {"free move", {20, 20, 40, 40}, 0, SCRectUpdateModeMoving, {40, 40}, {90, 40}, {80, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = SCCropRect::initWithRect(c.rect, SCBounds::boundsWithSize({100, 100}), 2);
    if (c.ratio > 0) {
      e->setAspectRatio(c.ratio);
      e->setShouldApplyAspectRatio(true);
    }
    auto interaction = std::make_shared<Interaction>();
    interaction->rectFor = [&](Point p, SCRectUpdateMode mode) { return e->expectedCropRectForLocation(p, c.from, mode); };
    std::shared_ptr<ISCLocationValidationStrategy> strategy =
        c.ratio > 0 ? constrained(c.ratio, e->minimalSize()) : freeStrategy();
    auto v = validator(strategy, interaction);
    const Point p = v->validateLocation(c.to, c.from, c.mode);
    EXPECT_NEAR(p.x, c.expected.x, 1e-9);
    EXPECT_NEAR(p.y, c.expected.y, 1e-9);
    const Rect settled = e->expectedCropRectForLocation(p, c.from, c.mode);
    EXPECT_TRUE(Rect(-1e-9, -1e-9, 100 + 2e-9, 100 + 2e-9).contains(settled)) << foundation::toString(settled);
  }
}

TEST(DragValidation, SnapsAtTheMinimalSize) {
  auto interaction = std::make_shared<Interaction>();
  // Free left edge: the rectangle is at the minimal width, nothing sticks
  // out, and the location still goes onto its left edge.
  interaction->rectFor = [](Point, SCRectUpdateMode) { return Rect(30, 10, 2, 50); };
  auto v = validator(freeStrategy(), interaction);
  EXPECT_EQ(v->validateLocation({25, 30}, {40, 30}, SCRectUpdateModeLeftEdge), (Point{30, 30}));
  // Constrained: exactly the minimal size returns the snapped location at
  // once, though the rectangle sticks out.
  interaction->requests = 0;
  interaction->rectFor = [](Point, SCRectUpdateMode) { return Rect(-10, 95, 4, 2.00001); };
  v->setStrategy(constrained(2, {4, 2}));
  EXPECT_EQ(v->validateLocation({0, 0}, {5, 5}, SCRectUpdateModeRightTopCorner), (Point{-6, 97.00001}));
  EXPECT_EQ(interaction->requests, 1);
}

TEST(DragValidation, OtherModesAndMissingAnswersPassTheLocation) {
  auto interaction = std::make_shared<Interaction>();
  interaction->rectFor = [](Point, SCRectUpdateMode) { return Rect(500, 500, 10, 10); };
  auto v = validator(freeStrategy(), interaction);
  for (auto mode : {SCRectUpdateModeNone, SCRectUpdateModeZoom, static_cast<SCRectUpdateMode>(42)})
    EXPECT_EQ(v->validateLocation({7, 8}, {0, 0}, mode), (Point{7, 8}));
  EXPECT_EQ(interaction->requests, 0);
  // A delegate that gives no answer, and no delegate at all.
  auto silent = std::make_shared<SCLocationValidatorDelegate>();
  v->setDelegate(silent);
  EXPECT_EQ(v->validateLocation({700, 8}, {0, 0}, SCRectUpdateModeMoving), (Point{700, 8}));
  v->setDelegate({});
  EXPECT_EQ(v->validateLocation({700, 8}, {0, 0}, SCRectUpdateModeMoving), (Point{700, 8}));
}

TEST(DragValidation, StrategiesChangeHandsCleanly) {
  auto first = freeStrategy();
  auto validatorObject = SCLocationValidator::validatorWithStrategy(first);
  EXPECT_EQ(first->delegate(), validatorObject.get());
  auto second = constrained(2);
  validatorObject->setStrategy(nullptr);  // ignored
  EXPECT_EQ(validatorObject->strategy(), first);
  validatorObject->setStrategy(second);
  EXPECT_EQ(first->delegate(), nullptr);
  EXPECT_EQ(second->delegate(), validatorObject.get());
  validatorObject.reset();
  EXPECT_EQ(second->delegate(), nullptr);
}

TEST(DragValidation, LocationsThatWouldNeverSettleEndWithinThePassLimit) {
  struct Case {
    const char* what;
    std::shared_ptr<ISCLocationValidationStrategy> strategy;
    SCRectUpdateMode mode;
    std::function<Rect(Point)> rectFor;
    int maxRequests;
  };
  const Case cases[] = {
      // Wider than the image: each push across one edge sticks out at the other.
      {"oversized move", freeStrategy(), SCRectUpdateModeMoving,
       [](Point p) { return Rect(p.x, p.y, 150, 20); }, kSCMaxValidationPasses},
      {"oversized constrained corner", constrained(1), SCRectUpdateModeLeftBottomCorner,
       [](Point p) { return Rect(p.x, p.y, 150, 150); }, kSCMaxValidationPasses},
      // An edge the drag does not move sticks out: the correction divides by
      // sin 0 and is not made.
      {"overflow beside a free bottom edge", freeStrategy(), SCRectUpdateModeBottomEdge,
       [](Point p) { return Rect(90, p.y, 30, 20); }, 1},
      {"overflow beyond a constrained top edge", constrained(2), SCRectUpdateModeTopEdge,
       [](Point p) { return Rect(10, p.y - 60, 40, 20); }, 1},
      // A left overflow of a purely vertical corner drag moves nothing.
      {"correction that moves nothing", freeStrategy(), SCRectUpdateModeLeftTopCorner,
       [](Point p) { return Rect(-5, p.y - 20, 40, 20); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto interaction = std::make_shared<Interaction>();
    interaction->rectFor = [&](Point p, SCRectUpdateMode) { return c.rectFor(p); };
    auto v = validator(c.strategy, interaction);
    const Point p = v->validateLocation({20, 50}, {20, 40}, c.mode);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_LE(interaction->requests, c.maxRequests);
  }
}

}  // namespace
