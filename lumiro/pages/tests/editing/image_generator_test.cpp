// Page images: the pipeline's order (turn, crop, scale, colour), thumbnail
// sizes, the placeholder as a recording sees it and its thumbnail.
#include <gtest/gtest.h>
#include <unistd.h>

#include "appkit/graphics_context.h"
#include "appkit/tests/drawing_fixture.h"
#include "imaging/render_context.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageGenerator.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "page_test_support.h"

using appkit::DrawingRecord;
using appkit::testing::near;
using appkit::testing::Pixel;
using appkit::testing::pixelAt;
using foundation::Rect;
using foundation::Size;

namespace {

std::shared_ptr<SCImage> pageImage(const imaging::Bitmap& bitmap) {
  auto properties = std::make_shared<SCImageProperties>();
  properties->setPixelWidth(bitmap.width());
  properties->setPixelHeight(bitmap.height());
  return SCImage::initWithImage(imaging::ExtentImage::withBitmap(bitmap), properties);
}

imaging::Bitmap rendered(const SCImage& image) {
  auto ci = image.CIImageRepresentation();
  auto bitmap = imaging::RenderContext().createBitmap(*ci, ci->extent());
  EXPECT_TRUE(bitmap);
  return bitmap ? *bitmap : imaging::Bitmap();
}

TEST(ImageGeneratorTest, TheImageIsTurnedThenCroppedThenScaledThenColourAdjusted) {
  // 40 x 20: red on the left half, blue on the right.
  auto bitmap = appkit::testing::solidBitmap(40, 20, {100, 0, 0, 255});
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) {
      bitmap.setSample(x, y, 0, 0);
      bitmap.setSample(x, y, 2, 100);
    }
  auto image = pageImage(bitmap);
  // A quarter turn left puts red at the bottom of a 20 x 40 image; the crop
  // is taken in the turned image, the lower half.
  auto geometry = SCGeometrySettings::settingsWithCropRect({0, 0, 20, 20}, SCBounds::boundsWithSize({40, 20}, 90, 0));
  ASSERT_TRUE(geometry);
  auto colors = std::make_shared<SCImageProcessingAttributes>();
  colors->setExposureValue(1);  // twice as bright

  auto saved = SCImageGenerator::imageByProcessingImage(image, colors, geometry, false, {});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->CIImageRepresentation()->extent(), Rect(0, 0, 20, 20));
  auto pixels = rendered(*saved);
  EXPECT_TRUE(near(pixelAt(pixels, 10, 10), {200, 0, 0, 255}));

  // Ignoring the crop keeps the turned size; a size scales to exactly it.
  auto uncropped = SCImageGenerator::imageByProcessingImage(image, nullptr, geometry, true, {});
  EXPECT_EQ(uncropped->CIImageRepresentation()->extent().size, (Size{20, 40}));
  auto turned = rendered(*uncropped);
  EXPECT_TRUE(near(pixelAt(turned, 10, 5), {100, 0, 0, 255}));
  EXPECT_TRUE(near(pixelAt(turned, 10, 35), {0, 0, 100, 255}));
  auto small = SCImageGenerator::imageByProcessingImage(image, nullptr, geometry, true, {10, 20});
  EXPECT_EQ(small->CIImageRepresentation()->extent().size, (Size{10, 20}));
}

TEST(ImageGeneratorTest, ThumbnailsHaveALongSideOf256) {
  struct Case {
    Size crop, thumbnail;
  };
  const Case cases[] = {{{1000, 500}, {256, 128}}, {{500, 1000}, {128, 256}}, {{700, 700}, {256, 256}},
                        {{0, 700}, {0, 0}}};
  for (const auto& c : cases)
    EXPECT_EQ(SCImageGenerator::thumbnailSizeForCropSize(c.crop), c.thumbnail) << foundation::toString(c.crop);

  // A rendered thumbnail is as many points as pixels.
  auto image = SCImageGenerator::imageByRenderingImage(
      imaging::ExtentImage::withBitmap(appkit::testing::solidBitmap(256, 128, {9, 9, 9, 255})), 8);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{256, 128}));
  EXPECT_EQ(image->bitmap()->width(), 256);
  EXPECT_FALSE(SCImageGenerator::imageByRenderingImage(imaging::ExtentImage::emptyImage(), 8));
}

TEST(ImageGeneratorTest, ThePlaceholderAsDrawnAndAsAThumbnail) {
  auto context = appkit::GraphicsContext::recordingContext({0, 0, 400, 500});
  {
    appkit::CurrentContextScope current(context);
    SCImageGenerator::drawPlaceholderInRect({0, 0, 400, 500});
  }
  std::vector<const DrawingRecord*> strokes;
  for (const auto& r : context->records())
    if (r.kind == DrawingRecord::Kind::Stroke) strokes.push_back(&r);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0]->path.lineWidth(), 3);
  EXPECT_EQ(strokes[0]->color, appkit::Color::colorWithCalibratedWhite(0.5, 0.8));
  const auto& dashed = strokes[1]->path;
  ASSERT_EQ(dashed.lineDash().size(), 2u);
  EXPECT_DOUBLE_EQ(dashed.lineDash()[0], 32.4);
  EXPECT_DOUBLE_EQ(dashed.lineDash()[1], 21.6);
  EXPECT_EQ(dashed.lineDashPhase(), 0);
  EXPECT_EQ(dashed.lineWidth(), 10);
  EXPECT_EQ(dashed.lineCapStyle(), appkit::LineCapStyle::Round);
  EXPECT_EQ(dashed.controlPointBounds(), Rect(50, 62.5, 300, 375));

  // The image: white inside, the grey frame at its edge; 400 x 500 points.
  auto placeholder = SCImageGenerator::createPlaceholderImage();
  EXPECT_EQ(placeholder->size(), (Size{400, 500}));
  auto pixels = *placeholder->bitmap();
  EXPECT_TRUE(near(pixelAt(pixels, 200, 250), {255, 255, 255, 255}));
  EXPECT_TRUE(near(pixelAt(pixels, 200, 62.5), {153, 153, 153, 255}, 30));  // the dash over white

  // Its thumbnail: scaled by 256 / 500 = 0.512.
  auto scaled = SCImageGenerator::placeholderThumbnailImage(
      imaging::ExtentImage::withBitmap(appkit::testing::solidBitmap(400, 500, {255, 255, 255, 255})));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->extent().size, (Size{205, 256}));  // 204.8 to whole pixels
  EXPECT_FALSE(SCImageGenerator::placeholderThumbnailImage(nullptr));
}

// ---- from pages of real files

class PageImagesTest : public page_test::PageTest {};

TEST_F(PageImagesTest, ThumbnailsOfPagesAndOfAPageWhoseFileWent) {
  struct Case {
    int w, h;
    Size thumbnail;
  };
  const Case cases[] = {{1000, 500, {256, 128}}, {500, 1000, {128, 256}}, {300, 300, {256, 256}}};
  for (const auto& c : cases) {
    auto page = SCScanDocument::documentWithURL(
        writeImage("t" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".tiff", c.w, c.h));
    ASSERT_TRUE(page);
    auto thumbnail = page->thumbnailImage();
    ASSERT_TRUE(thumbnail) << c.w;
    EXPECT_EQ(thumbnail->size(), c.thumbnail) << c.w;
    EXPECT_EQ(thumbnail->bitmap()->width(), c.thumbnail.width) << c.w;
    EXPECT_EQ(page->thumbnailImage(), thumbnail);  // kept
  }
  auto gone = SCScanDocument::documentWithURL(writeImage("gone.tiff", 100, 100));
  ASSERT_EQ(::unlink(gone->originalImage()->URL()->path().c_str()), 0);
  ASSERT_EQ(gone->placeholderImage()->extent().size, (Size{400, 500}));
  auto thumbnail = SCImageGenerator::createThumbnailFromDocument(gone);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->size(), (Size{205, 256}));  // 400 x 500 by 0.512
  auto pixels = *thumbnail->bitmap();
  EXPECT_TRUE(near(pixelAt(pixels, 102, 128), {255, 255, 255, 255}));
}

TEST_F(PageImagesTest, TheImageForSavingIsTheTurnedCroppedAdjustedOriginal) {
  auto page = SCScanDocument::documentWithURL(writeImage("save.tiff", 300, 200));
  ASSERT_TRUE(page);
  auto geometry = page->geometrySettings();
  geometry->bounds()->setRotationAngle(90);  // the crop turns with it: 200 x 300
  EXPECT_EQ(geometry->cropRect(), Rect(0, 0, 200, 300));
  geometry->setCropRect({10, 20, 100, 150});
  page->colorAdjustmentSettings()->setExposureValue(1);
  auto saved = SCImageGenerator::createImageForSavingFromDocument(page);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->CIImageRepresentation()->extent().size, (Size{100, 150}));
  // The original's pixel at (x, row from the top) is (x + 3 row) & 0xff; a
  // quarter turn left puts it at (row, x) of the turned image (y-up), and
  // the exposure doubles it.
  auto pixels = rendered(*saved);
  auto expected = [](int u, int v) {  // the cropped image's y-up pixel
    const int row = 10 + u, x = 20 + v;
    return std::min(255, 2 * ((x + 3 * row) & 0xff));
  };
  for (auto [u, v] : {std::pair{5, 5}, std::pair{50, 100}, std::pair{90, 140}})
    EXPECT_NEAR(static_cast<int>(pixels.sample(u, 149 - v, 0)), expected(u, v), 2) << u << "," << v;
  EXPECT_EQ(geometry->cropRect(), Rect(10, 20, 100, 150));  // the page's own stays
}

}  // namespace
