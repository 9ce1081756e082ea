// Bitmaps: layout conversion, orientation and downscaling.
#include <gtest/gtest.h>

#include "imaging/bitmap.h"
#include "imaging/errors.h"

using namespace imaging;

namespace {

// Checks bitmap operations on images of a few pixels, whose results can be worked out by hand. One
// helper builds a gray bitmap from values listed row by row and the other reads a bitmap back in
// the same order, so a whole image can be compared as one list. Conversion, orientation and
// downscaling are compared by sample values, creation by its error codes and row sizes. The
// builder needs at least w · h values and a valid size, as it checks neither.
Bitmap grayFrom(int w, int h, std::vector<unsigned> values) {
  auto b = Bitmap::create(w, h, PixelFormat::Gray);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->setSample(x, y, 0, values[std::size_t(y) * w + x]);
  return *b;
}

// Samples are read one at a time, so padding at the end of a row cannot enter the list.
std::vector<unsigned> grayValues(const Bitmap& b) {
  std::vector<unsigned> v;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) v.push_back(b.sample(x, y, 0));
  return v;
}

}  // namespace

// The stored 2x3 image (2 wide, 3 tall), read row by row:
//   1 2
//   3 4
//   5 6
// and what an upright display shows for each EXIF orientation.
TEST(Orientation, AllEightOnTwoByThree) {
  struct Case {
    int orientation;
    int width, height;
    std::vector<unsigned> upright;
  };
  // The six values all differ and the sides are unequal, so no two of the eight orientations give
  // the same result. For 6, the left column read upwards, 5 3 1, becomes the top row.
  const std::vector<Case> cases = {
      {1, 2, 3, {1, 2, 3, 4, 5, 6}},
      {2, 2, 3, {2, 1, 4, 3, 6, 5}},        // mirrored left-right
      {3, 2, 3, {6, 5, 4, 3, 2, 1}},        // turned half way
      {4, 2, 3, {5, 6, 3, 4, 1, 2}},        // mirrored top-bottom
      {5, 3, 2, {1, 3, 5, 2, 4, 6}},        // transposed
      {6, 3, 2, {5, 3, 1, 6, 4, 2}},        // turned a quarter clockwise
      {7, 3, 2, {6, 4, 2, 5, 3, 1}},        // transversed
      {8, 3, 2, {2, 4, 6, 1, 3, 5}},        // turned a quarter counter-clockwise
      {0, 2, 3, {1, 2, 3, 4, 5, 6}},        // out of range: as stored
      {9, 2, 3, {1, 2, 3, 4, 5, 6}},
  };
  Bitmap stored = grayFrom(2, 3, {1, 2, 3, 4, 5, 6});
  for (const auto& c : cases) {
    auto out = applyOrientation(stored, c.orientation);
    ASSERT_TRUE(out) << c.orientation;
    EXPECT_EQ(out->width(), c.width) << c.orientation;
    EXPECT_EQ(out->height(), c.height) << c.orientation;
    EXPECT_EQ(grayValues(*out), c.upright) << c.orientation;
    // The size worked out without pixels must agree with the bitmap really produced: orientations
    // 5 to 8 swap 2 x 3 into 3 x 2, and the others, 0 and 9 included, keep it.
    EXPECT_EQ(orientedSize(2, 3, c.orientation), (PixelSize{c.width, c.height})) << c.orientation;
  }
}

TEST(Orientation, MovesWholePixelsOfAnyLayout) {
  // A pixel is 8 bytes here, and each component has a value of its own, so moving too few bytes or
  // mixing up components would show.
  auto b = Bitmap::create(2, 1, PixelFormat::RGBA, 16);
  for (int c = 0; c < 4; ++c) {
    b->setSample(0, 0, c, 1000 + c);
    b->setSample(1, 0, c, 2000 + c);
  }
  auto out = applyOrientation(*b, 6);  // 1x2: the left pixel ends on top
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width(), 1);
  ASSERT_EQ(out->height(), 2);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(out->sample(0, 0, c), 1000u + c);
    EXPECT_EQ(out->sample(0, 1, c), 2000u + c);
  }
}

TEST(Bitmap, ConversionTable) {
  auto rgb = Bitmap::create(1, 1, PixelFormat::RGB);
  rgb->setSample(0, 0, 0, 200);
  rgb->setSample(0, 0, 1, 100);
  rgb->setSample(0, 0, 2, 50);
  // Luma 0.299*200 + 0.587*100 + 0.114*50 = 124.2
  auto gray = rgb->toGray();
  ASSERT_TRUE(gray);
  EXPECT_EQ(gray->format(), PixelFormat::Gray);
  EXPECT_EQ(gray->sample(0, 0, 0), 124u);

  auto rgba = gray->toRGBA8();
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->sample(0, 0, 0), 124u);
  EXPECT_EQ(rgba->sample(0, 0, 2), 124u);
  EXPECT_EQ(rgba->sample(0, 0, 3), 255u);  // opaque alpha added

  auto wide = rgba->converted(PixelFormat::GrayAlpha, 16);
  ASSERT_TRUE(wide);
  // Widening multiplies by 257, which takes 255 exactly to 65535; scaling by 256 would stop at
  // 65280 and leave opaque alpha slightly transparent.
  EXPECT_EQ(wide->sample(0, 0, 0), 124u * 257);
  EXPECT_EQ(wide->sample(0, 0, 1), 65535u);
  wide->setSample(0, 0, 0, 32896);  // 128.0 * 257 rounds to 128
  auto narrow = wide->converted(PixelFormat::GrayAlpha, 8);
  EXPECT_EQ(narrow->sample(0, 0, 0), 128u);
  EXPECT_EQ(narrow->sample(0, 0, 1), 255u);
}

TEST(Bitmap, CreateRefusesBadSizes) {
  foundation::Error error;
  EXPECT_FALSE(Bitmap::create(0, 5, PixelFormat::RGB, 8, 0, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingInvalidArgumentError));
  // Depths between 8 and 16 bits are not rounded to a neighbour: 12 is refused.
  EXPECT_FALSE(Bitmap::create(5, 5, PixelFormat::RGB, 12, 0, &error));
  EXPECT_FALSE(Bitmap::create(Bitmap::kMaxSide + 1, 1, PixelFormat::RGB, 8, 0, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingTooLargeError));
  // The last argument sets the distance between rows. Three RGB pixels fill 3 · 3 = 9 bytes, and
  // the 7 left of each 16 are padding, so code that walks rows must step by the stride, not by the
  // row's bytes.
  auto padded = Bitmap::create(3, 2, PixelFormat::RGB, 8, 16);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->stride(), 16u);
  EXPECT_EQ(padded->rowBytes(), 9u);
}

TEST(Downscale, AveragesBoxes) {
  Bitmap b = grayFrom(4, 2, {0, 10, 20, 30, 40, 50, 60, 70});
  // Halving both sides makes each result pixel the mean of a 2 x 2 box: 100 / 4 = 25 and 180 / 4 =
  // 45.
  auto half = downscale(b, 2, 1);
  ASSERT_TRUE(half);
  EXPECT_EQ(grayValues(*half), (std::vector<unsigned>{25, 45}));  // (0+10+40+50)/4, (20+30+60+70)/4

  auto big = Bitmap::create(400, 100, PixelFormat::RGB, 16);
  // The longer side sets the scale: 400 to 100 is a quarter, so 100 rows become 25, and the depth
  // stays at 16 bits.
  auto fit = downscaleToFit(*big, 100);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->width(), 100);
  EXPECT_EQ(fit->height(), 25);
  EXPECT_EQ(fit->bitsPerComponent(), 16);
  // A limit of 10 is above the longer side of 4; the image comes back unchanged and is never
  // enlarged.
  auto same = downscaleToFit(b, 10);
  EXPECT_EQ(*same, b);  // already fits
}
