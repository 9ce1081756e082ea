// Extent images drawn on graphics contexts: scaled into the rectangle, the
// part asked for, and nothing for nothing.
#include "appkit/extent_image_drawing.h"

#include <gtest/gtest.h>

#include "drawing_fixture.h"

namespace appkit::testing {
namespace {

using foundation::Rect;

TEST(ExtentImageDrawingTest, ThePartIsScaledIntoTheRectangle) {
  // 4 x 2: red on the left half, blue on the right.
  auto bitmap = solidBitmap(4, 2, {255, 0, 0, 255});
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) {
      bitmap.setSample(x, y, 0, 0);
      bitmap.setSample(x, y, 2, 255);
    }
  auto image = imaging::ExtentImage::withBitmap(bitmap);
  auto context = GraphicsContext::bitmapContext(40, 20);
  ASSERT_TRUE(context);
  EXPECT_TRUE(drawExtentImage(*context, image, Rect(0, 0, 40, 20)));
  auto pixels = *context->bitmap();
  EXPECT_TRUE(near(pixelAt(pixels, 5, 10), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixelAt(pixels, 32, 10), {0, 0, 255, 255}));

  // Only the blue half, into the left quarter.
  auto part = GraphicsContext::bitmapContext(40, 20);
  EXPECT_TRUE(drawExtentImage(*part, image, Rect(0, 0, 10, 20), Rect(2, 0, 2, 2)));
  auto partPixels = *part->bitmap();
  EXPECT_TRUE(near(pixelAt(partPixels, 2, 10), {0, 0, 255, 255}));
  EXPECT_TRUE(near(pixelAt(partPixels, 20, 10), {0, 0, 0, 0}));

  EXPECT_FALSE(drawExtentImage(*context, imaging::ExtentImage::emptyImage(), Rect(0, 0, 10, 10)));
  EXPECT_FALSE(drawExtentImage(*context, nullptr, Rect(0, 0, 10, 10)));
  EXPECT_FALSE(drawExtentImage(*context, image, Rect(0, 0, 0, 10)));
}

}  // namespace
}  // namespace appkit::testing
