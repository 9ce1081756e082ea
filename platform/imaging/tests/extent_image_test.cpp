// Extent images rendered: crops, quarter turns that stay pixel-exact, bilinear
// transforms, folded colour maps, Lanczos scaling, renders that read only
// what they need, and identical pixels for any number of threads.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/detail/image_nodes.h"
#include "imaging/extent_image.h"
#include "imaging/render_context.h"
#include "test_images.h"

using namespace imaging;
using foundation::AffineTransform;
using foundation::Rect;
using imaging::test::pattern;

namespace {

constexpr double kPi = 3.141592653589793;

Bitmap solid(int w, int h, unsigned r, unsigned g, unsigned b) {
  auto bitmap = Bitmap::create(w, h, PixelFormat::RGB, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitmap->setSample(x, y, 0, r), bitmap->setSample(x, y, 1, g), bitmap->setSample(x, y, 2, b);
  return *bitmap;
}

Bitmap render(const ExtentImagePtr& image, const Rect& rect, unsigned threads = 0) {
  RenderContext context({threads});
  auto bitmap = context.createBitmap(*image, rect);
  EXPECT_TRUE(bitmap);
  return bitmap ? *bitmap : Bitmap{};
}

Bitmap rgba(const Bitmap& b) { return *b.toRGBA8(); }

// A quarter turn counter-clockwise about the origin, moved back to (0, 0),
// built the way page code builds it (with the rounding of sin and cos).
AffineTransform quarterTurn(double height) {
  return AffineTransform::makeRotation(kPi / 2).translatedBy(height, 0);
}

TEST(ExtentImageTest, QuarterTurnsAndMirrorsArePixelExactWithIntegralExtents) {
  const Bitmap stored = pattern(7, 5, PixelFormat::RGB, 8, false);
  auto image = ExtentImage::withBitmap(stored);
  struct Case {
    const char* name;
    AffineTransform transform;
    int orientation;  // the applyOrientation that shows the same
  };
  const Case cases[] = {
      {"quarter turn", quarterTurn(5), 8},
      {"quarter turn, slightly off", quarterTurn(5).concatenating({1 + 1e-12, 1e-13, -1e-13, 1, 3e-9, -2e-9}), 8},
      {"half turn", AffineTransform::makeRotation(kPi).translatedBy(7, 5), 3},
      {"three quarters", AffineTransform::makeRotation(-kPi / 2).translatedBy(0, 7), 6},
      {"mirror", AffineTransform{-1, 0, 0, 1, 7, 0}, 2},
      {"transpose", AffineTransform{0, -1, -1, 0, 5, 7}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto turned = image->transformedBy(c.transform);
    PixelSize size = orientedSize(7, 5, c.orientation);
    EXPECT_EQ(turned->extent(), Rect(0, 0, size.width, size.height));
    EXPECT_EQ(render(turned, turned->extent()), rgba(*applyOrientation(stored, c.orientation)));
  }
  // Four quarter turns give back the stored pixels.
  auto four = image;
  for (int i = 0; i < 4; ++i) four = four->transformedBy(quarterTurn(four->extent().height()));
  EXPECT_EQ(four->extent(), image->extent());
  EXPECT_EQ(render(four, four->extent()), rgba(stored));
}

TEST(ExtentImageTest, CropKeepsTheIntersectionAndFolds) {
  const Bitmap stored = pattern(20, 10, PixelFormat::RGB, 8, false);
  auto image = ExtentImage::withBitmap(stored);
  EXPECT_EQ(image->croppedTo({-5, -5, 100, 100}), image);
  auto cropped = image->croppedTo({4, 2, 30, 5});
  EXPECT_EQ(cropped->extent(), Rect(4, 2, 16, 5));
  auto twice = cropped->croppedTo({0, 3, 10, 100});
  EXPECT_EQ(twice->extent(), Rect(4, 3, 6, 4));
  EXPECT_EQ(twice->operations(), (std::vector<std::string>{"bitmap", "crop"}));
  EXPECT_TRUE(image->croppedTo({30, 30, 5, 5})->isEmpty());

  // The crop's pixels are the stored ones (rows 3..6 from the bottom are rows 3..6 from the top of 10).
  Bitmap out = render(twice, twice->extent());
  ASSERT_EQ(out.width(), 6);
  ASSERT_EQ(out.height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(out.sample(x, y, c), stored.sample(x + 4, y + 3, c));
  // Around the crop everything is transparent.
  Bitmap wider = render(twice, {2, 1, 10, 8});
  EXPECT_EQ(wider.sample(0, 0, 3), 0u);
  EXPECT_EQ(wider.sample(9, 7, 3), 0u);
}

TEST(ExtentImageTest, BilinearTransformsBlendAndLeaveCornersTransparent) {
  // Half a pixel across: each pixel the mean of two neighbours.
  auto bitmap = Bitmap::create(4, 1, PixelFormat::Gray, 8);
  for (int x = 0; x < 4; ++x) bitmap->setSample(x, 0, 0, unsigned(x * 60));
  auto shifted = ExtentImage::withBitmap(*bitmap)->transformedBy(AffineTransform::makeTranslation(0.5, 0));
  EXPECT_EQ(shifted->extent(), Rect(0.5, 0, 4, 1));
  Bitmap out = render(shifted, {0, 0, 5, 1});
  // Pixel 1's centre 1.5 falls on 1.0 of the input: between pixels 0 and 1.
  EXPECT_EQ(out.sample(1, 0, 0), 30u);
  EXPECT_EQ(out.sample(2, 0, 0), 90u);
  EXPECT_EQ(out.sample(3, 0, 3), 255u);

  // A uniform page turned by 30 degrees: its middle keeps the colour, the
  // corners of the bounding box are empty, the extent is that box.
  auto page = ExtentImage::withBitmap(solid(40, 20, 200, 100, 50));
  auto turned = page->transformedBy(AffineTransform::makeRotation(30 * kPi / 180));
  const Rect box = turned->extent();
  EXPECT_NEAR(box.width(), 40 * std::cos(kPi / 6) + 20 * std::sin(kPi / 6), 1e-9);
  EXPECT_NEAR(box.height(), 40 * std::sin(kPi / 6) + 20 * std::cos(kPi / 6), 1e-9);
  Bitmap all = render(turned, box);
  EXPECT_EQ(all.width(), static_cast<int>(std::ceil(box.maxX()) - std::floor(box.minX())));
  const int cx = all.width() / 2, cy = all.height() / 2;
  EXPECT_EQ(all.sample(cx, cy, 0), 200u);
  EXPECT_EQ(all.sample(cx, cy, 2), 50u);
  EXPECT_EQ(all.sample(cx, cy, 3), 255u);
  EXPECT_EQ(all.sample(0, 0, 3), 0u);
  EXPECT_EQ(all.sample(all.width() - 1, all.height() - 1, 3), 0u);
  // Transforms fold into one.
  EXPECT_EQ(turned->transformedBy(AffineTransform::makeTranslation(3, 4))->operations(),
            (std::vector<std::string>{"bitmap", "transform"}));
}

TEST(ExtentImageTest, ColorMapsFoldIntoOneMapAndKeepTheirSteps) {
  auto image = ExtentImage::withBitmap(solid(3, 3, 100, 50, 20));
  auto once = image->colorMapped(ColorMatrix::scale(2, 2, 2), "double")
                  ->colorMapped(ColorMatrix::offset(-0.2, 0, 0.2), "shift");
  EXPECT_EQ(once->operations(), (std::vector<std::string>{"bitmap", "double", "shift"}));
  Bitmap out = render(once, once->extent());
  EXPECT_EQ(out.sample(1, 1, 0), 200u - 51u);
  EXPECT_EQ(out.sample(1, 1, 1), 100u);
  EXPECT_EQ(out.sample(1, 1, 2), 40u + 51u);
  // Values beyond 1 between steps are kept: doubling then halving restores.
  auto bright = ExtentImage::withBitmap(solid(2, 2, 200, 200, 200))
                    ->colorMapped(ColorMatrix::scale(2, 2, 2), "up")
                    ->transformedBy(AffineTransform::makeTranslation(1, 0))
                    ->colorMapped(ColorMatrix::scale(0.5, 0.5, 0.5), "down");
  EXPECT_EQ(render(bright, bright->extent()).sample(0, 0, 0), 200u);
}

TEST(ExtentImageTest, LanczosScalesWithRoundedExtentsAndKeepsFlatAreasFlat) {
  struct Case {
    int w, h;
    double scale, aspect;
    Rect extent;
  };
  const Case cases[] = {
      {2550, 3300, 0.3, 1, {0, 0, 765, 990}},
      {100, 60, 0.5, 1, {0, 0, 50, 30}},
      {10, 10, 2.5, 1, {0, 0, 25, 25}},
      {101, 10, 1, 0.5, {0, 0, 51, 10}},  // 50.5 rounds up
  };
  for (const auto& c : cases) {
    auto image = ExtentImage::withBitmap(std::make_shared<const Bitmap>(*Bitmap::create(c.w, c.h, PixelFormat::Gray)));
    EXPECT_EQ(image->lanczosScaled(c.scale, c.aspect)->extent(), c.extent);
  }
  EXPECT_TRUE(ExtentImage::withBitmap(solid(4, 4, 1, 1, 1))->lanczosScaled(0, 1)->isEmpty());
  EXPECT_TRUE(ExtentImage::withBitmap(solid(4, 4, 1, 1, 1))->lanczosScaled(NAN, 1)->isEmpty());

  // A flat page stays flat up to its edges, shrunk or grown.
  auto flat = ExtentImage::withBitmap(solid(60, 40, 180, 90, 30));
  for (double scale : {0.3, 0.5, 1.7}) {
    auto scaled = flat->lanczosScaled(scale, 1);
    Bitmap out = render(scaled, scaled->extent());
    for (int y : {0, out.height() / 2, out.height() - 1})
      for (int x : {0, out.width() / 2, out.width() - 1}) {
        EXPECT_NEAR(out.sample(x, y, 0), 180.0, 1) << scale;
        EXPECT_NEAR(out.sample(x, y, 1), 90.0, 1) << scale;
        EXPECT_EQ(out.sample(x, y, 3), 255u) << scale;
      }
  }
  // Halving averages pairs of a fine stripe pattern into grey.
  auto stripes = Bitmap::create(40, 4, PixelFormat::Gray, 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 40; ++x) stripes->setSample(x, y, 0, x % 2 ? 255 : 0);
  auto half = ExtentImage::withBitmap(*stripes)->lanczosScaled(0.5, 1);
  EXPECT_NEAR(render(half, half->extent()).sample(10, 1, 0), 128.0, 3);
}

TEST(ExtentImageTest, RendersReadOnlyWhatTheRectangleNeeds) {
  auto image = ExtentImage::withBitmap(pattern(1000, 800, PixelFormat::RGB, 8, true));
  auto edited = image->transformedBy(AffineTransform::makeRotation(0.03))
                    ->colorMapped(ColorMatrix::scale(1.1, 1, 0.9), "tint")
                    ->croppedTo({100, 100, 700, 500});
  const auto before = detail::gSourcePixelsRendered.load();
  Bitmap part = render(edited, {300, 300, 16, 8});
  EXPECT_EQ(part.width(), 16);
  EXPECT_LE(detail::gSourcePixelsRendered.load() - before, 16u * 8u);

  auto scaled = image->lanczosScaled(0.25, 1);
  const auto start = detail::gSourcePixelsRendered.load();
  render(scaled, {50, 50, 10, 10});
  // 10 output pixels need about 10 / 0.25 + 2 × 12 input pixels each way.
  EXPECT_LE(detail::gSourcePixelsRendered.load() - start, 70u * 70u);
}

TEST(ExtentImageTest, AnyThreadCountGivesTheSamePixels) {
  for (int bits : {8, 16}) {
    auto image = ExtentImage::withBitmap(pattern(900, 700, PixelFormat::RGB, bits, false));
    auto edited = image->transformedBy(AffineTransform::makeRotation(1.5 * kPi / 180))
                      ->colorMapped(ColorMatrix::scale(1.3, 1.1, 0.8), "adjust")
                      ->lanczosScaled(0.7, 1);
    const Rect r = edited->extent().integral();
    Bitmap one = render(edited, r, 1);
    EXPECT_EQ(one, render(edited, r, 0)) << bits;
    EXPECT_EQ(one, render(edited, r, 3)) << bits;
    // A part rendered alone matches the same part of the whole.
    Bitmap part = render(edited, {100, 50, 40, 30}, 1);
    const int left = 100 - static_cast<int>(r.minX()), top = static_cast<int>(r.maxY()) - 80;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(part.sample(x, y, 1), one.sample(x + left, y + top, 1)) << x << "," << y;
  }
}

TEST(ExtentImageTest, SourcesOfEveryLayoutRenderAsTheirRGBA) {
  for (PixelFormat format : {PixelFormat::Gray, PixelFormat::GrayAlpha, PixelFormat::RGB, PixelFormat::RGBA})
    for (int bits : {8, 16}) {
      Bitmap stored = pattern(9, 6, format, bits, false);
      if (hasAlpha(format))  // opaque or clear only, so that unpremultiplying is exact
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < 9; ++x) stored.setSample(x, y, stored.componentCount() - 1, (x + y) % 3 ? (bits == 8 ? 255 : 65535) : 0);
      auto out = RenderContext().createBitmap(*ExtentImage::withBitmap(stored), {0, 0, 9, 6}, bits);
      ASSERT_TRUE(out);
      Bitmap expected = *stored.converted(PixelFormat::RGBA, bits);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
          if (expected.sample(x, y, 3) == 0) {
            EXPECT_EQ(out->sample(x, y, 3), 0u);
            continue;
          }
          for (int c = 0; c < 4; ++c) ASSERT_EQ(out->sample(x, y, c), expected.sample(x, y, c)) << int(format) << bits;
        }
    }
}

}  // namespace
