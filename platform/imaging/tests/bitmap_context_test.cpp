// Bitmap contexts: row lengths, drawing coordinates from the lower left, the
// copy and normal blends, snapshots and parts of them.
#include <gtest/gtest.h>

#include "imaging/bitmap_context.h"
#include "imaging/errors.h"
#include "imaging/render_context.h"
#include "test_images.h"

using namespace imaging;
using foundation::Rect;

namespace {

// Checks bitmap contexts by drawing small, flat-coloured images into them through a render
// context, or by writing their bytes directly, and then reading samples from a snapshot. Drawing
// coordinates count rows from the bottom while samples count them from the top, so in a context of
// height h, drawing row y is sample row h - 1 - y. The snapshots hold straight alpha though the
// context stores premultiplied colour, and the expected values follow from that. The helper takes
// one value per component and needs a size that can be created, as it uses the new bitmap
// unchecked.
Bitmap filled(int w, int h, PixelFormat format, std::initializer_list<unsigned> value) {
  auto b = Bitmap::create(w, h, format, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int c = 0;
      for (unsigned v : value) b->setSample(x, y, c++, v);
    }
  return *b;
}

TEST(BitmapContextTest, RowLengthsAreRoundedToSixteenBytes) {
  struct Case {
    int width, bits;
    std::size_t bytes;
  };
  // A pixel takes four components, so 5 pixels of 8 bits need 20 bytes and get 32, and 101 pixels
  // of 16 bits need 808 and get 816. Widths 4, 100 and 4960 already end on a multiple of 16 and
  // gain nothing.
  for (const Case& c : {Case{1, 8, 16}, Case{4, 8, 16}, Case{5, 8, 32}, Case{3, 16, 32}, Case{100, 8, 400},
                        Case{101, 16, 816}, Case{4960, 8, 19840}}) {
    EXPECT_EQ(BitmapContext::defaultBytesPerRow(c.width, c.bits), c.bytes) << c.width << "x" << c.bits;
    auto context = BitmapContext::create(c.width, 2, c.bits);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->bytesPerRow(), c.bytes);
  }
  foundation::Error error;
  EXPECT_EQ(BitmapContext::create(0, 5, 8, 0, &error), nullptr);
  EXPECT_EQ(error.code(), kImagingInvalidArgumentError);
  EXPECT_EQ(BitmapContext::create(5, 5, 4), nullptr);
  EXPECT_EQ(BitmapContext::create(5, 5, 8, 10), nullptr);  // shorter than the pixels
  // A side over the limit has its own error code, apart from the one for a malformed size such as
  // 0.
  EXPECT_EQ(BitmapContext::create(Bitmap::kMaxSide + 1, 1, 8, 0, &error), nullptr);
  EXPECT_EQ(error.code(), kImagingTooLargeError);
}

TEST(BitmapContextTest, DrawsFromTheLowerLeftAndBlends) {
  auto context = BitmapContext::create(6, 4, 8);
  RenderContext render(context);
  // Red over the whole context, then a 2 x 1 blue image at the origin.
  ASSERT_TRUE(render.drawImage(*ExtentImage::withBitmap(filled(6, 4, PixelFormat::RGB, {255, 0, 0})), {0, 0, 6, 4},
                               {0, 0, 6, 4}));
  auto blue = ExtentImage::withBitmap(filled(2, 1, PixelFormat::RGB, {0, 0, 255}));
  ASSERT_TRUE(render.drawImage(*blue, {0, 0, 2, 1}, {0, 0, 2, 1}));
  Bitmap shot = *context->makeImage();
  // Drawing row 0 of this context, 4 rows high, is sample row 3. The neighbours to the right and
  // above must still be red, which shows that the blue stayed inside its 2 x 1 rectangle.
  EXPECT_EQ(shot.sample(0, 3, 2), 255u);  // bottom row, seen from the top
  EXPECT_EQ(shot.sample(1, 3, 0), 0u);
  EXPECT_EQ(shot.sample(2, 3, 0), 255u);
  EXPECT_EQ(shot.sample(0, 2, 0), 255u);

  // Half-transparent green: normal blend mixes, copy replaces.
  auto green = ExtentImage::withBitmap(filled(1, 1, PixelFormat::RGBA, {0, 255, 0, 128}));
  ASSERT_TRUE(render.drawImage(*green, {5, 3, 1, 1}, {0, 0, 1, 1}));
  context->setBlendMode(BlendMode::Copy);
  ASSERT_TRUE(render.drawImage(*green, {4, 3, 1, 1}, {0, 0, 1, 1}));
  shot = *context->makeImage();
  // Alpha 128 of 255 covers about half: red keeps 255 · (1 - 128/255) = 127, green adds 128, and
  // the alpha adds up to 255 again. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(shot.sample(5, 0, 0), 127, 1);
  EXPECT_NEAR(shot.sample(5, 0, 1), 128, 1);
  EXPECT_EQ(shot.sample(5, 0, 3), 255u);
  EXPECT_EQ(shot.sample(4, 0, 0), 0u);
  // Copy stores green premultiplied as 128 with alpha 128; the snapshot divides the alpha out
  // again, 128 / 128 · 255 = 255.
  EXPECT_EQ(shot.sample(4, 0, 1), 255u);
  EXPECT_EQ(shot.sample(4, 0, 3), 128u);
  // Copy of a part the image does not cover leaves it transparent.
  ASSERT_TRUE(render.drawImage(*blue, {3, 0, 3, 1}, {0, 0, 3, 1}));
  shot = *context->makeImage();
  // The blue image is 2 wide but 3 columns were asked for, so columns 3 and 4 turn blue and column
  // 5 is cleared. This relies on the copy mode set above; a normal blend would have left column 5
  // red.
  EXPECT_EQ(shot.sample(3, 3, 3), 255u);
  EXPECT_EQ(shot.sample(5, 3, 3), 0u);
  EXPECT_EQ(shot.sample(5, 2, 3), 255u);  // outside inRect: untouched
}

TEST(BitmapContextTest, DrawingScalesFromRectIntoInRect) {
  auto context = BitmapContext::create(8, 8, 16);
  RenderContext render(context);
  Bitmap checks = filled(4, 4, PixelFormat::Gray, {0});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) checks.setSample(x, y, 0, 255);  // top-left quarter white
  ASSERT_TRUE(render.drawImage(*ExtentImage::withBitmap(checks), {0, 0, 8, 8}, {0, 0, 4, 4}));
  Bitmap shot = *context->makeImage();
  EXPECT_EQ(shot.bitsPerComponent(), 16);
  // Corners are compared because they lie well away from the edge between white and black, where
  // scaling may mix the two. White at the top left alone also rules out a flip in either
  // direction, and 65535 shows that 8-bit white reaches the full 16-bit range.
  EXPECT_EQ(shot.sample(0, 0, 0), 65535u);
  EXPECT_EQ(shot.sample(7, 7, 0), 0u);
  EXPECT_EQ(shot.sample(7, 0, 0), 0u);
  EXPECT_FALSE(render.drawImage(*ExtentImage::withBitmap(checks), {0, 0, 0, 8}, {0, 0, 4, 4}));
  EXPECT_FALSE(RenderContext().drawImage(*ExtentImage::withBitmap(checks), {0, 0, 4, 4}, {0, 0, 4, 4}));
}

TEST(BitmapContextTest, SnapshotsUnpremultiplyAndCutParts) {
  auto context = BitmapContext::create(4, 3, 8);
  // Rows are addressed from the top here, and the four bytes are premultiplied RGBA, so no colour
  // may exceed the alpha of 100.
  std::uint8_t* p = context->row(1) + 4 * 2;  // row 1 from the top, column 2
  p[0] = 50, p[1] = 25, p[2] = 0, p[3] = 100;
  // The part starts at column 1, row 1, so the pixel written at column 2, row 1 appears in it at
  // (1, 0). Its far edges, 1 + 3 = 4 and 1 + 2 = 3, just touch those of the context.
  Bitmap part = *context->makeImage(1, 1, 3, 2);
  EXPECT_EQ(part.width(), 3);
  EXPECT_EQ(part.height(), 2);
  EXPECT_EQ(part.sample(1, 0, 0), 128u);  // 50 / 100 · 255
  EXPECT_EQ(part.sample(1, 0, 1), 64u);
  EXPECT_EQ(part.sample(1, 0, 3), 100u);
  EXPECT_EQ(part.sample(0, 0, 3), 0u);
  foundation::Error error;
  // 2 + 3 passes the width of 4 and 2 + 2 the height of 3: a part that sticks out is refused, not
  // trimmed.
  EXPECT_FALSE(context->makeImage(2, 2, 3, 2, &error));
  EXPECT_EQ(error.code(), kImagingInvalidArgumentError);
  EXPECT_FALSE(context->makeImage(0, -1, 1, 1));
}

}  // namespace
