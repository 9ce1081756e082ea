// Image bounds and aspect ratios: sizes and transforms of the turned and
// straightened image, setters within the tolerance and their notices, the
// minimal offset, the decimal rounding behind ratio equality, the three
// kinds of ratio with their titles, and the placeholder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumiro/pages/SCAspectRatio.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometricUtility.h"

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

// Checks the two value classes against numbers worked out by hand. SCBounds turns an image by
// whole quarter turns first and then by a straighten angle; SCAspectRatio and its three kinds
// compare quotients rounded to four decimals. Angles are compared within a tolerance, sizes of
// bounds exactly. Several tests walk a table of cases, build a fresh object for each row and label
// failures with the row's input. The decimal rounding is tested by itself because ratio equality
// rests on it.
constexpr double kPi = 3.141592653589793;
const double kSin5 = std::sin(5 * kPi / 180), kCos5 = std::cos(5 * kPi / 180);

TEST(Bounds, NoBoundsWithoutAPositiveSize) {
  // NaN compares false with everything, so the check has to ask for a size above zero; asking for
  // one at or below zero would let it through.
  for (Size size : {Size{0, 10}, Size{10, -1}, Size{std::nan(""), 10}, Size{}})
    EXPECT_FALSE(SCBounds::boundsWithSize(size)) << foundation::toString(size);
  auto bounds = SCBounds::boundsWithSize({30, 20}, 90, 2.5);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->initialStraightenAngle(), 2.5);
  EXPECT_EQ(bounds->straightenAngle(), 2.5);
  // The 2.5 degrees given at creation are the reference for later changes and do not count as one;
  // a rotation is measured against 0.
  EXPECT_FALSE(SCBounds::boundsWithSize({30, 20}, 0, 2.5)->isModified());
  EXPECT_TRUE(bounds->isModified());  // the rotation
}

TEST(Bounds, SettersIgnoreChangesWithinTheToleranceAndAnnounceTheOthers) {
  auto bounds = SCBounds::boundsWithSize({100, 50}, 0, 1.0);
  int straightenNotices = 0, rotationNotices = 0, extentNotices = 0;
  auto a = bounds->observe("straightenAngle", foundation::ObservingOptions::None, [&](auto&) { ++straightenNotices; });
  auto b = bounds->observe("rotationAngle", foundation::ObservingOptions::None, [&](auto&) { ++rotationNotices; });
  auto c = bounds->observe("extentSize", foundation::ObservingOptions::None, [&](auto&) { ++extentNotices; });
  // The change of 0.00005 is dropped whole: the stored angle stays 1.0, and the next value is
  // compared with that.
  bounds->setStraightenAngle(1.00005);
  EXPECT_EQ(bounds->straightenAngle(), 1.0);
  EXPECT_EQ(straightenNotices, 0);
  bounds->setStraightenAngle(1.001);
  EXPECT_EQ(bounds->straightenAngle(), 1.001);
  EXPECT_EQ(straightenNotices, 1);
  bounds->setRotationAngle(0.00009);
  EXPECT_EQ(rotationNotices, 0);
  bounds->setRotationAngle(-90);
  EXPECT_EQ(rotationNotices, 1);
  EXPECT_EQ(extentNotices, 2);  // depends on both angles
}

TEST(Bounds, AdjustedSizeSwapsForAnOddNumberOfWholeQuarterTurns) {
  struct Case {
    double rotation;
    Size adjusted;
  };
  // Quarter turns are counted by cutting the fraction off towards zero: 89.9 / 90 counts as 0 and
  // so does -89.9 / 90, where rounding down would give -1 and swap the sides; 179.99 counts as 1
  // and 450 as 5, both odd. 1e300 and infinity exceed the range of the integer types, so they need
  // an answer before any conversion and leave the size as it is.
  const Case cases[] = {{0, {3000, 2000}},     {90, {2000, 3000}},   {-90, {2000, 3000}},   {180, {3000, 2000}},
                        {-180, {3000, 2000}},  {270, {2000, 3000}},  {-270, {2000, 3000}},  {450, {2000, 3000}},
                        {89.9, {3000, 2000}},  {-89.9, {3000, 2000}}, {179.99, {2000, 3000}}, {1e300, {3000, 2000}},
                        {std::numeric_limits<double>::infinity(), {3000, 2000}}};
  for (const Case& c : cases) {
    auto bounds = SCBounds::boundsWithSize({3000, 2000}, c.rotation, 0);
    EXPECT_EQ(bounds->adjustedSize(), c.adjusted) << c.rotation;
  }
}

TEST(Bounds, WithoutAnglesEverythingIsTheImageItself) {
  auto bounds = SCBounds::boundsWithSize({400, 300});
  EXPECT_EQ(bounds->extentSize(), (Size{400, 300}));
  EXPECT_TRUE(bounds->transformToBoundsExtentCoordinates().isIdentity());
  EXPECT_TRUE(bounds->transformToBoundsCoordinates().isIdentity());
  EXPECT_EQ(bounds->minimalOffsetInfoForRect({0, 0, 400, 300}).offset, 0);
}

TEST(Bounds, AStraightenAngleTurnsTheImageIntoItsExtentAndBack) {
  struct Case {
    double rotation, straighten;
    Size extent;
    Point offset;  // where the image's origin lands in the extent
  };
  // The extent is w * cos + h * sin by w * sin + h * cos, in the first two rows about 1039.8 x
  // 585.3. Turning by +5 moves the origin along x by h * sin, about 43.6; turning by -5 moves it
  // along y by w * sin, about 87.2.
  const Case cases[] = {
      {0, 5, {1000 * kCos5 + 500 * kSin5, 1000 * kSin5 + 500 * kCos5}, {500 * kSin5, 0}},
      {0, -5, {1000 * kCos5 + 500 * kSin5, 1000 * kSin5 + 500 * kCos5}, {0, 1000 * kSin5}},
      // A quarter turn first: the offset uses the turned image's sides.
      {90, 5, {500 * kCos5 + 1000 * kSin5, 500 * kSin5 + 1000 * kCos5}, {1000 * kSin5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.straighten + c.rotation);
    auto bounds = SCBounds::boundsWithSize({1000, 500}, c.rotation, c.straighten);
    const Size extent = bounds->extentSize();
    EXPECT_NEAR(extent.width, c.extent.width, 1e-9);
    EXPECT_NEAR(extent.height, c.extent.height, 1e-9);
    const auto toExtent = bounds->transformToBoundsExtentCoordinates();
    const auto toImage = bounds->transformToBoundsCoordinates();
    const Point origin = toExtent.apply(Point{0, 0});
    EXPECT_NEAR(origin.x, c.offset.x, 1e-9);
    EXPECT_NEAR(origin.y, c.offset.y, 1e-9);
    // The whole turned image lies in the extent, touching its edges.
    const Size adjusted = bounds->adjustedSize();
    // Applied to a rectangle, the transform gives the box around its four turned corners, which
    // has to start at 0, 0 and be as wide as the extent.
    const Rect image = toExtent.apply(Rect(0, 0, adjusted.width, adjusted.height));
    EXPECT_NEAR(image.minX(), 0, 1e-9);
    EXPECT_NEAR(image.minY(), 0, 1e-9);
    EXPECT_NEAR(image.width(), extent.width, 1e-9);
    // The two transforms undo each other over the whole plane, so points outside the image, such
    // as (-7, 3), are tried as well.
    for (Point p : {Point{0, 0}, Point{123.5, 400}, Point{1000, 500}, Point{-7, 3}}) {
      const Point back = toImage.apply(toExtent.apply(p));
      EXPECT_NEAR(back.x, p.x, 1e-9);
      EXPECT_NEAR(back.y, p.y, 1e-9);
    }
  }
}

TEST(Bounds, MinimalOffsetNamesTheEdgeWithTheLeastMargin) {
  auto bounds = SCBounds::boundsWithSize({100, 100});
  struct Case {
    Rect rect;
    NSRectEdge edge;
    double offset;
  };
  // The margins are minX, minY, 100 - maxX and 100 - maxY, and a negative one lies outside. The
  // third row gives 100 - 105 = -5, the fourth 100 - 99 = 1.
  const Case cases[] = {
      {{-10, 20, 50, 83}, NSMinXEdge, -10},  // out by 10 on the left and 3 at the top
      {{10, -2, 50, 50}, NSMinYEdge, -2},
      {{60, 10, 45, 50}, NSMaxXEdge, -5},
      {{10, 20, 50, 79}, NSMaxYEdge, 1},
      {{20, 20, 60, 60}, NSMinXEdge, 20},  // a tie: the first edge
  };
  for (const Case& c : cases) {
    const SCMinimalOffsetInfo info = bounds->minimalOffsetInfoForRect(c.rect);
    EXPECT_EQ(info.edge, c.edge) << foundation::toString(c.rect);
    EXPECT_DOUBLE_EQ(info.offset, c.offset) << foundation::toString(c.rect);
  }
  // Straightened: a rectangle in the extent's corner sticks out of the image.
  auto turned = SCBounds::boundsWithSize({100, 100}, 0, 10);
  // At 10 degrees the image's origin lies 100 * sin 10, about 17.4, along the extent's edge, so
  // the corner at 0, 0 is some 17 units outside the image.
  EXPECT_LT(turned->minimalOffsetInfoForRect({0, 0, 5, 5}).offset, -1);
}

TEST(Bounds, EqualityUsesTheToleranceAndHashingTheExactSize) {
  auto a = SCBounds::boundsWithSize({300, 200}, 90, 1.0);
  // Angles off by 0.00001 and 0.00009 still count as equal, so the hash cannot take in the exact
  // angles.
  auto b = SCBounds::boundsWithSize({300, 200}, 90.00001, 1.00009);
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(*SCBounds::boundsWithSize({300, 200.000001}, 90, 1.0)));
  EXPECT_FALSE(a->isEqual(*SCBounds::boundsWithSize({300, 200}, 90, 1.0002)));
  auto copy = a->copy();
  EXPECT_NE(copy, a);
  EXPECT_TRUE(copy->isEqual(*a));
  copy->setStraightenAngle(3);
  EXPECT_EQ(a->straightenAngle(), 1.0);
}

TEST(DecimalRounding, RoundsTheShortestTextHalfAwayFromZero) {
  struct Case {
    double value;
    int scale;
    std::optional<std::int64_t> units;
  };
  // Units are the value times ten to the power of the scale. Rounding works on the shortest
  // decimal text that reads back as the same double, so 0.66665 is met as an exact half and goes
  // away from zero to 6667. 1e14 at scale 4 would need 19 digits and is refused, although that
  // number would fit 64 bits.
  const Case cases[] = {
      {1.0 / 3, 4, 3333},
      {0.3333, 4, 3333},
      {0.3332, 4, 3332},
      {0.66665, 4, 6667},  // round(0.66665 * 10000) is 6666
      {1.00005, 4, 10001},  // 1.00005 * 10000 is 10000.499999999998
      {2.5, 0, 3},
      {2480.5, 0, 2481},
      {2480.4, 0, 2480},
      {3507.6, 0, 3508},
      {1.25, 1, 13},  // half to even would give 12
      {-1, 4, -10000},
      {-0.66665, 4, -6667},
      {0.00005, 4, 1},
      {0.00004999, 4, 0},
      {1e-300, 4, 0},
      {123456789012.34567, 4, 1234567890123457},
      {1e14, 4, std::nullopt},  // 19 digits
      {std::numeric_limits<double>::infinity(), 4, std::nullopt},
      {std::nan(""), 4, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto rounded = sc_decimalNumberByRounding(c.value, c.scale);
    ASSERT_EQ(rounded.has_value(), c.units.has_value()) << c.value;
    if (rounded) {
      EXPECT_EQ(rounded->units, *c.units) << c.value;
    }
  }
}

TEST(AspectRatio, KindsAreMadeOnlyForSizesTheyAccept) {
  EXPECT_FALSE(SCAspectRatio::initWithSize({0, 1}));
  EXPECT_FALSE(SCCustomRatio::customRatioWithSize({3, -1}));
  EXPECT_FALSE(SCImageSizeRatio::imageSizeRatioWithSize({std::nan(""), 2}));
  EXPECT_FALSE(SCStandardRatio::standardRatioWithSize({3, 4}));
  for (const auto& [size, key] : SCStandardRatio::sizeValueToLocalizationKeyMap()) {
    SCOPED_TRACE(key);
    auto upright = SCStandardRatio::standardRatioWithSize(size);
    // The same sides swapped are accepted too and carry the same title.
    auto turned = SCStandardRatio::standardRatioWithSize({size.height, size.width});
    ASSERT_TRUE(upright);
    ASSERT_TRUE(turned);
    EXPECT_EQ(upright->localizedStringValue(), key);
    EXPECT_EQ(turned->localizedStringValue(), key);
    EXPECT_EQ(upright->isOriented(), key != "Square");
  }
  // Exact doubles only.
  EXPECT_FALSE(SCStandardRatio::standardRatioWithSize({8.27, 11.690001}));
}

TEST(AspectRatio, TitlesOfTheOtherKinds) {
  EXPECT_EQ(SCImageSizeRatio::imageSizeRatioWithSize({2480.4, 3507.6})->localizedStringValue(),
            "2480 x 3508 (Original)");
  EXPECT_EQ(SCImageSizeRatio::imageSizeRatioWithSize({2480.5, 10})->localizedStringValue(), "2481 x 10 (Original)");
  EXPECT_EQ(SCCustomRatio::customRatioWithSize({1, 3})->localizedStringValue(), "Custom\u2026");
  EXPECT_FALSE(SCAspectRatio::initWithSize({1, 3})->localizedStringValue());
  // 4 x 6 as a standard ratio is oriented and as a custom one it is not, so the kind decides here
  // and not the numbers.
  EXPECT_FALSE(SCCustomRatio::customRatioWithSize({4, 6})->isOriented());
}

TEST(AspectRatio, EqualWhenOfTheSameClassAndEqualToFourPlaces) {
  auto custom = [](double w, double h) -> std::shared_ptr<SCAspectRatio> { return SCCustomRatio::customRatioWithSize({w, h}); };
  struct Case {
    std::shared_ptr<SCAspectRatio> a, b;
    bool equal;
  };
  // 1 / 3 and 3333 / 10000 both round to 0.3333, while 3332 / 10000 gives 0.3332. 4:6 and 6:4 are
  // 0.6667 and 1.5, so a turned ratio is a different one.
  const Case cases[] = {
      {custom(1, 3), custom(3333, 10000), true},
      {custom(1, 3), custom(3332, 10000), false},
      {custom(2, 3), custom(4, 6), true},
      {custom(1, 3), SCImageSizeRatio::imageSizeRatioWithSize({1, 3}), false},
      {SCStandardRatio::standardRatioWithSize({4, 6}), custom(4, 6), false},
      {SCStandardRatio::standardRatioWithSize({4, 6}), SCStandardRatio::standardRatioWithSize({6, 4}), false},
      {SCStandardRatio::standardRatioWithSize({8.5, 11}), SCStandardRatio::standardRatioWithSize({8.5, 11}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a->description() + " " + c.b->description());
    EXPECT_EQ(c.a->isEqual(*c.b), c.equal);
    EXPECT_EQ(c.b->isEqual(*c.a), c.equal);
    if (c.equal) {
      EXPECT_EQ(c.a->hash(), c.b->hash());
    }
  }
}

TEST(AspectRatio, InverseCopyAndPlaceholder) {
  auto ratio = SCStandardRatio::standardRatioWithSize({5.83, 8.27});
  auto inverse = ratio->inverseRatio();
  EXPECT_EQ(inverse, ratio->inverseRatio());  // kept
  EXPECT_TRUE(std::dynamic_pointer_cast<SCStandardRatio>(inverse));
  EXPECT_EQ(inverse->size(), (Size{8.27, 5.83}));
  EXPECT_EQ(inverse->inverseRatio()->size(), ratio->size());
  auto copy = ratio->copy();
  EXPECT_NE(copy, std::shared_ptr<SCAspectRatio>(ratio));
  EXPECT_TRUE(copy->isEqual(*ratio));
  EXPECT_TRUE(std::dynamic_pointer_cast<SCStandardRatio>(copy));

  const auto& placeholder = SCAspectRatio::placeholderRatio();
  EXPECT_EQ(placeholder, SCAspectRatio::placeholderRatio());
  // Accepted sizes are positive and give a positive quotient, so -1 cannot meet one.
  EXPECT_EQ(placeholder->floatValue(), -1);
  // The copy is the placeholder itself, so a test by pointer still holds after copying.
  EXPECT_EQ(placeholder->copy(), placeholder);
}

}  // namespace
