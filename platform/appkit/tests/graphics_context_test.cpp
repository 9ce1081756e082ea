// Graphics contexts: y-up coordinates and scale, the state stack, compositing
// and alpha, pattern colours, path geometry as recorded, frames drawn inside,
// gradients at an angle, and images rendered on demand at the size drawn.
#include "appkit/graphics_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/gradient.h"
#include "appkit/image.h"
#include "drawing_fixture.h"

namespace appkit::testing {
namespace {

using foundation::AffineTransform;
using foundation::Point;
using foundation::Rect;
using foundation::Size;
using ::testing::ElementsAre;

constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kWhite{255, 255, 255, 255};

std::shared_ptr<GraphicsContext> bitmapContext(int w, int h, double scale = 1) {
  auto c = GraphicsContext::bitmapContext(w, h, scale);
  EXPECT_TRUE(c);
  GraphicsContext::setCurrentContext(c);
  return c;
}

class GraphicsContextTest : public ::testing::Test {
 protected:
  void TearDown() override { GraphicsContext::setCurrentContext(nullptr); }
};

TEST_F(GraphicsContextTest, BaseCoordinatesRunUpFromTheLowerLeftAtTheScale) {
  auto c = bitmapContext(40, 20, 2);  // 20 x 10 points
  EXPECT_EQ(c->size(), (Size{20, 10}));
  Color::redColor().setFill();
  rectFill(Rect(0, 0, 5, 2));
  auto b = c->bitmap();
  ASSERT_TRUE(b);
  EXPECT_TRUE(near(pixelAt(*b, 0, 0, 2), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 4.9, 1.9, 2), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 5.1, 0, 2), kClear));
  EXPECT_TRUE(near(pixelAt(*b, 0, 2.1, 2), kClear));

  EXPECT_FALSE(GraphicsContext::bitmapContext(0, 10));
  EXPECT_FALSE(GraphicsContext::bitmapContext(10, 10, 0));
  EXPECT_FALSE(GraphicsContext::bitmapContext(1 << 19, 1));
}

TEST_F(GraphicsContextTest, RestoringGivesBackTransformColoursClipAndAlpha) {
  auto c = bitmapContext(20, 20);
  Color::blueColor().setFill();
  c->saveGraphicsState();
  c->translate(10, 10);
  c->setAlpha(0.5);
  Color::redColor().setFill();
  rectClip(Rect(0, 0, 5, 5));
  BezierPath::setDefaultLineWidth(3);
  EXPECT_EQ(c->graphicsStateDepth(), 1);
  EXPECT_EQ(c->clipBoundingBox(), Rect(0, 0, 5, 5));
  c->restoreGraphicsState();
  c->restoreGraphicsState();  // one too many: ignored
  EXPECT_EQ(c->graphicsStateDepth(), 0);
  EXPECT_TRUE(c->currentTransform().isIdentity());
  EXPECT_EQ(c->alpha(), 1);
  EXPECT_EQ(c->fillColor(), Color::blueColor());
  EXPECT_EQ(BezierPath::defaultLineWidth(), 1);
  rectFill(Rect(0, 0, 20, 20));  // no clip left
  auto b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 19, 19), kBlue));
  EXPECT_TRUE(near(pixelAt(*b, 0, 0), kBlue));
}

TEST_F(GraphicsContextTest, CompositingOperationsAndAlpha) {
  auto c = bitmapContext(30, 10);
  Color::whiteColor().setFill();
  rectFill(Rect(0, 0, 30, 10));
  // Copy puts a translucent colour in as it is; source-over blends it.
  Color::colorWithCalibratedWhite(0, 0.5).setFill();
  rectFillUsingOperation(Rect(0, 0, 10, 10), CompositingOperation::Copy);
  rectFillUsingOperation(Rect(10, 0, 10, 10), CompositingOperation::SourceOver);
  // The context's alpha multiplies what is drawn.
  c->setAlpha(0.5);
  Color::blackColor().setFill();
  rectFill(Rect(20, 0, 10, 10));
  auto b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 5, 5), {0, 0, 0, 128}));
  EXPECT_TRUE(near(pixelAt(*b, 15, 5), {128, 128, 128, 255}));
  EXPECT_TRUE(near(pixelAt(*b, 25, 5), {128, 128, 128, 255}));
  c->setAlpha(1);
  rectFillUsingOperation(Rect(0, 0, 30, 10), CompositingOperation::Clear);
  EXPECT_TRUE(near(pixelAt(*c->bitmap(), 15, 5), kClear));
}

TEST_F(GraphicsContextTest, ASingularTransformDrawsNothingAndBreaksNothing) {
  auto c = bitmapContext(10, 10);
  Color::redColor().set();
  c->saveGraphicsState();
  c->scaleBy(0, 1);  // a zoom of 0
  rectFill(Rect(0, 0, 10, 10));
  BezierPath::strokeLineFromPoint({0, 5}, {10, 5});
  Image::imageWithBitmap(solidBitmap(2, 2, kBlue))->drawInRect(Rect(0, 0, 10, 10));
  c->restoreGraphicsState();
  EXPECT_TRUE(near(pixelAt(*c->bitmap(), 5, 5), kClear));
  rectFill(Rect(0, 0, 10, 10));  // the context still draws
  EXPECT_TRUE(near(pixelAt(*c->bitmap(), 5, 5), kRed));
}

TEST_F(GraphicsContextTest, PatternColoursTileUprightFromTheBaseOriginAndPhase) {
  // A 4 x 4 tile: red in its lower half, blue in its upper half.
  auto tile = Image::imageWithBitmap(solidBitmap(4, 4, kRed, kBlue));
  auto c = bitmapContext(16, 16);
  c->translate(3, 3);  // the pattern stays put in base coordinates
  Color::colorWithPatternImage(tile).setFill();
  rectFill(Rect(-3, -3, 16, 16));
  auto b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 1, 0), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 1, 2), kBlue));
  EXPECT_TRUE(near(pixelAt(*b, 9, 5), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 9, 7), kBlue));

  c->setPatternPhase(Point{0, 2});
  rectFill(Rect(-3, -3, 16, 16));
  b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 1, 0), kBlue));
  EXPECT_TRUE(near(pixelAt(*b, 1, 2), kRed));

  // Translucent patterns through the alpha mask; an image without pixels draws nothing.
  rectFillUsingOperation(Rect(-3, -3, 16, 16), CompositingOperation::Clear);
  Color::colorWithPatternImage(tile).colorWithAlphaComponent(0.5).setFill();
  rectFill(Rect(-3, -3, 16, 16));
  EXPECT_TRUE(near(pixelAt(*c->bitmap(), 1, 2), {255, 0, 0, 128}));
  Color::colorWithPatternImage(Image::imageWithSize({4, 4})).setFill();
  rectFill(Rect(-3, -3, 16, 16));
  EXPECT_TRUE(near(pixelAt(*c->bitmap(), 1, 2), {255, 0, 0, 128}));
}

TEST_F(GraphicsContextTest, RecordingKeepsPathsAsGivenWithTheAttributesThatApplied) {
  auto c = GraphicsContext::recordingContext(Rect(0, 0, 400, 500));
  CurrentContextScope scope(c);
  c->translate(5, 7);
  BezierPath::setDefaultLineWidth(1.5);
  Color::yellowColor().setStroke();
  BezierPath grid = BezierPath::bezierPathWithRect(Rect(1, 1, 98, 48));
  grid.stroke();
  BezierPath dashed = BezierPath::bezierPathWithRoundedRect(Rect(50, 62.5, 300, 375), 30, 30);
  dashed.setLineDash({32.4, 21.6}, 0);
  dashed.setLineCapStyle(LineCapStyle::Round);
  dashed.setLineWidth(10);
  dashed.stroke();
  // A bar of negative size runs the other way and is kept so.
  Color::whiteColor().setFill();
  BezierPath bars;
  bars.appendBezierPathWithRect(Rect(100, 10, -15, 2));
  bars.fill();

  const auto& r = c->records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, DrawingRecord::Kind::Stroke);
  EXPECT_EQ(r[0].path.lineWidth(), 1.5);
  EXPECT_EQ(r[0].color, Color::yellowColor());
  EXPECT_EQ(r[0].transform, AffineTransform::makeTranslation(5, 7));
  EXPECT_EQ(r[0].path.bounds(), Rect(1, 1, 98, 48));
  EXPECT_EQ(r[1].path.lineWidth(), 10);
  EXPECT_THAT(r[1].path.lineDash(), ElementsAre(32.4, 21.6));
  EXPECT_EQ(r[1].path.lineDashPhase(), 0);
  EXPECT_EQ(r[1].path.lineCapStyle(), LineCapStyle::Round);
  EXPECT_TRUE(foundation::nearlyEqual(r[1].path.bounds(), Rect(50, 62.5, 300, 375), 1e-6));
  EXPECT_EQ(r[2].kind, DrawingRecord::Kind::Fill);
  EXPECT_EQ(r[2].path.elements()[1].points[0], (Point{85, 10}));
  EXPECT_EQ(r[2].path.controlPointBounds(), Rect(85, 10, 15, 2));
}

TEST_F(GraphicsContextTest, RoundedRectanglesClampTheirRadii) {
  // Radii beyond half a side give a stadium; zero radii a plain rectangle.
  BezierPath stadium = BezierPath::bezierPathWithRoundedRect(Rect(0, 0, 40, 10), 30, 30);
  EXPECT_TRUE(foundation::nearlyEqual(stadium.bounds(), Rect(0, 0, 40, 10), 1e-6));
  EXPECT_TRUE(stadium.containsPoint({20, 5}));
  EXPECT_FALSE(stadium.containsPoint({0.5, 0.5}));
  EXPECT_EQ(BezierPath::bezierPathWithRoundedRect(Rect(0, 0, 40, 10), 0, 0), BezierPath::bezierPathWithRect(Rect(0, 0, 40, 10)));
}

TEST_F(GraphicsContextTest, FramesAreDrawnInsideTheRectangle) {
  auto c = bitmapContext(20, 20);
  Color::whiteColor().setFill();
  frameRectWithWidth(Rect(5, 5, 10, 10), 1);
  auto b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 5, 5), kWhite));
  EXPECT_TRUE(near(pixelAt(*b, 14, 14), kWhite));
  EXPECT_TRUE(near(pixelAt(*b, 10, 5), kWhite));
  EXPECT_TRUE(near(pixelAt(*b, 4, 10), kClear));   // nothing outside
  EXPECT_TRUE(near(pixelAt(*b, 10, 10), kClear));  // nor in the middle
  EXPECT_TRUE(near(pixelAt(*b, 15, 10), kClear));
}

TEST_F(GraphicsContextTest, StrokesWithDashCapsAndHairlines) {
  auto c = bitmapContext(40, 10);
  Color::blackColor().setStroke();
  BezierPath line;
  line.moveToPoint({0, 5});
  line.lineToPoint({40, 5});
  line.setLineWidth(2);
  line.setLineDash({10, 10}, 5);  // starts 5 into the first dash
  line.stroke();
  auto b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 2, 5), {0, 0, 0, 255}));
  EXPECT_TRUE(near(pixelAt(*b, 7, 5), kClear));
  EXPECT_TRUE(near(pixelAt(*b, 17, 5), {0, 0, 0, 255}));
  // A pattern Cairo cannot take draws solid; width 0 is the thinnest line.
  BezierPath bad;
  bad.moveToPoint({0, 1.5});
  bad.lineToPoint({40, 1.5});
  bad.setLineDash({0, 0}, 0);
  bad.setLineWidth(0);
  bad.stroke();
  b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 7, 1), {0, 0, 0, 255}));
  EXPECT_TRUE(near(pixelAt(*b, 7, 3), kClear));
}

TEST_F(GraphicsContextTest, GradientsRunAcrossTheRectangleAtTheirAngle) {
  struct Case {
    double angle;
    Point startPoint;
    Point endPoint;
  } cases[] = {
      {0, {0, 5}, {20, 5}},
      {90, {10, 0}, {10, 10}},
      {180, {20, 5}, {0, 5}},
      // At 45 degrees the ends just touch opposite corners of the rectangle.
      {45, {10 - 7.5, 5 - 7.5}, {10 + 7.5, 5 + 7.5}},
  };
  for (const auto& k : cases) {
    Point s, e;
    Gradient::endPointsForRect(Rect(0, 0, 20, 10), k.angle, s, e);
    EXPECT_TRUE(foundation::nearlyEqual(s, k.startPoint, 1e-9)) << k.angle;
    EXPECT_TRUE(foundation::nearlyEqual(e, k.endPoint, 1e-9)) << k.angle;
  }
  auto c = bitmapContext(20, 20);
  Gradient g(Color::blackColor(), Color::whiteColor());
  g.drawInRect(Rect(0, 0, 20, 10), 90);
  auto b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 3, 0), {6, 6, 6, 255}, 8));
  EXPECT_TRUE(near(pixelAt(*b, 3, 9), {249, 249, 249, 255}, 8));
  EXPECT_TRUE(near(pixelAt(*b, 3, 10), kClear));  // only the rectangle is painted
  const auto quarter = g.interpolatedColorAtLocation(0.25).rgba();
  EXPECT_NEAR(quarter[0], 0.25, 1e-12);
  EXPECT_EQ(quarter[3], 1);
}

TEST_F(GraphicsContextTest, ImagesGoFromARectangleIntoARectangle) {
  // Lower half red, upper half blue, 4 x 4 pixels over 4 x 4 points.
  auto image = Image::imageWithBitmap(solidBitmap(4, 4, kRed, kBlue));
  auto c = bitmapContext(20, 20);
  c->setImageInterpolation(ImageInterpolation::None);
  image->drawInRect(Rect(0, 0, 8, 8));
  // Only the upper half of the image, stretched over 8 x 8 at half strength.
  image->drawInRect(Rect(10, 0, 8, 8), Rect(0, 2, 4, 2), CompositingOperation::SourceOver, 0.5);
  auto b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 1, 1), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 1, 6), kBlue));
  EXPECT_TRUE(near(pixelAt(*b, 11, 1), {0, 0, 255, 128}));
  EXPECT_TRUE(near(pixelAt(*b, 11, 7), {0, 0, 255, 128}));
  EXPECT_TRUE(near(pixelAt(*b, 9, 1), kClear));

  // In a flipped state the image is upside down unless flipping is respected.
  c->saveGraphicsState();
  c->concat(AffineTransform{1, 0, 0, -1, 0, 20});
  c->setFlipped(true);
  image->drawInRect(Rect(0, 0, 4, 4), {}, CompositingOperation::Copy, 1, false);   // base y 16..20
  image->drawInRect(Rect(10, 0, 4, 4), {}, CompositingOperation::Copy, 1, true);
  c->restoreGraphicsState();
  b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 1, 19), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 11, 19), kBlue));
}

TEST_F(GraphicsContextTest, DrawingIntoAnImageMakesItsPixels) {
  auto image = Image::imageWithSize({6, 4});
  image->lockFocus();
  Color::redColor().setFill();
  rectFill(Rect(0, 0, 3, 4));
  image->unlockFocus();
  EXPECT_EQ(GraphicsContext::currentContext(), nullptr);
  ASSERT_TRUE(image->bitmap());
  EXPECT_EQ(image->bitmap()->width(), 6);
  EXPECT_TRUE(near(pixelAt(*image->bitmap(), 1, 1), kRed));
  EXPECT_TRUE(near(pixelAt(*image->bitmap(), 4, 1), kClear));

  // Its TIFF form reads back with the same pixels.
  auto tiff = image->TIFFRepresentation();
  ASSERT_TRUE(tiff);
  auto back = Image::imageWithData(*tiff);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), (Size{6, 4}));
  EXPECT_EQ(*back->bitmap()->toRGBA8(), *image->bitmap());
}

// A source that paints each pixel by its position in source coordinates and
// notes what it was asked for.
class StripesSource : public RenderedImageSource {
 public:
  mutable std::vector<std::pair<Rect, Size>> asked;
  foundation::Rect extent() const override { return Rect(0, 0, 100, 50); }
  std::optional<imaging::Bitmap> renderRect(const Rect& rect, int w, int h, foundation::Error*) const override {
    asked.push_back({rect, Size{double(w), double(h)}});
    // Left half of the source red, right half blue.
    auto b = imaging::Bitmap::create(w, h, imaging::PixelFormat::RGBA, 8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double sx = rect.minX() + (x + 0.5) * rect.width() / w;
        const Pixel& p = sx < 50 ? kRed : kBlue;
        for (int i = 0; i < 4; ++i) b->setSample(x, y, i, unsigned(p[i]));
      }
    return std::move(*b);
  }
};

TEST_F(GraphicsContextTest, RenderedImagesAreAskedForThePixelsTheyCover) {
  StripesSource source;
  auto c = bitmapContext(100, 50, 2);  // 50 x 25 points
  EXPECT_TRUE(c->drawRenderedImage(source, Rect(0, 0, 50, 25)));
  ASSERT_EQ(source.asked.size(), 1u);
  EXPECT_EQ(source.asked[0].first, Rect(0, 0, 100, 50));
  EXPECT_EQ(source.asked[0].second, (Size{100, 50}));
  auto b = c->bitmap();
  EXPECT_TRUE(near(pixelAt(*b, 10, 10, 2), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 40, 10, 2), kBlue));

  // Zoomed in past the target: only the visible part is asked for.
  source.asked.clear();
  c->drawRenderedImage(source, Rect(-100, 0, 400, 200));
  ASSERT_EQ(source.asked.size(), 1u);
  EXPECT_EQ(source.asked[0].first, Rect(25, 0, 12.5, 6.25));
  EXPECT_EQ(source.asked[0].second, (Size{100, 50}));

  // Vector targets take the source's own pixels; empty rectangles draw nothing.
  auto recording = GraphicsContext::recordingContext(Rect(0, 0, 500, 500));
  source.asked.clear();
  recording->drawRenderedImage(source, Rect(0, 0, 50, 25));
  EXPECT_EQ(source.asked[0].second, (Size{100, 50}));
  EXPECT_EQ(recording->records().back().kind, DrawingRecord::Kind::Image);
  EXPECT_FALSE(recording->drawRenderedImage(source, Rect(0, 0, 0, 25)));
  auto unbounded = GraphicsContext::recordingContext();
  source.asked.clear();
  EXPECT_TRUE(unbounded->drawRenderedImage(source, Rect(-10, -10, 50, 25)));
  ASSERT_EQ(source.asked.size(), 1u);
  EXPECT_EQ(source.asked[0].first, Rect(0, 0, 100, 50));
}

}  // namespace
}  // namespace appkit::testing
