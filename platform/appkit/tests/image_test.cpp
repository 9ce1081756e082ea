// Images by name: the main bundle's resources with their resolution, names
// given with setName, and what a recording notes of a named image; a
// recording replayed into pixels.
#include "appkit/image.h"

#include <gtest/gtest.h>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/graphics_context.h"
#include "drawing_fixture.h"
#include "foundation/bundle.h"
#include "imaging/image_file.h"
#include "testsupport/testsupport.h"

namespace appkit::testing {
namespace {

using foundation::Rect;
using foundation::Size;

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources = dir / "Test.app/Contents/Resources";
    testsupport::makeDirectories(resources);
    write("Tile.png", 144, {255, 0, 0, 255});
    write("Plain.tiff", 0, {0, 0, 255, 255});
    foundation::Bundle::setMainBundleForTesting(
        std::make_shared<foundation::Bundle>(dir / "Test.app"));
    Image::resetNamedImagesForTesting();
  }
  void TearDown() override {
    foundation::Bundle::setMainBundleForTesting(nullptr);
    Image::resetNamedImagesForTesting();
    GraphicsContext::setCurrentContext(nullptr);
  }
  void write(const std::string& name, double dpi, Pixel colour) {
    imaging::Image image{solidBitmap(8, 6, colour), {}};
    image.properties.dpiWidth = image.properties.dpiHeight = dpi;
    ASSERT_TRUE(imaging::writeImage(resources + "/" + name, image));
  }
  testsupport::TempDir dir;
  std::string resources;
};

TEST_F(ImageTest, NamedImagesComeFromTheMainBundleOrFromSetName) {
  auto tile = Image::imageNamed("Tile");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->size(), (Size{4, 3}));  // 8 x 6 pixels at 144 per inch
  EXPECT_EQ(tile->representations()[0]->pixelsWide(), 8);
  EXPECT_EQ(tile->name(), "Tile");
  EXPECT_EQ(Image::imageNamed("Tile"), tile);  // kept
  auto plain = Image::imageNamed("Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), (Size{8, 6}));  // no resolution: 72 per inch
  EXPECT_TRUE(Image::imageNamed("Plain.tiff"));  // with its extension
  EXPECT_FALSE(Image::imageNamed("Missing"));
  EXPECT_FALSE(Image::imageNamed(""));

  // A name given in the program wins over the bundle's, for as long as the image lives.
  {
    auto own = Image::imageWithBitmap(solidBitmap(2, 2, {0, 255, 0, 255}));
    ASSERT_TRUE(own->setName("Tile"));
    EXPECT_EQ(Image::imageNamed("Tile"), own);
    auto other = Image::imageWithBitmap(solidBitmap(2, 2, {0, 255, 0, 255}));
    EXPECT_FALSE(other->setName("Tile"));
  }
  EXPECT_EQ(Image::imageNamed("Tile"), tile);

  // A recording notes which image was drawn, from where to where.
  auto recording = GraphicsContext::recordingContext(Rect(0, 0, 100, 100));
  CurrentContextScope scope(recording);
  tile->drawInRect(Rect(10, 10, 40, 30), Rect(0, 0, 2, 3), CompositingOperation::Copy, 0.5);
  ASSERT_EQ(recording->records().size(), 1u);
  const auto& r = recording->records()[0];
  EXPECT_EQ(r.imageName, "Tile");
  EXPECT_EQ(r.rect, Rect(10, 10, 40, 30));
  EXPECT_EQ(r.fromRect, Rect(0, 0, 4, 6));  // in the representation's pixels
  EXPECT_EQ(r.operation, CompositingOperation::Copy);
  EXPECT_EQ(r.alpha, 0.5);

  // What was recorded draws again into pixels.
  auto pixels = GraphicsContext::bitmapContext(100, 100);
  recording->replayInto(*pixels);
  EXPECT_TRUE(near(pixelAt(*pixels->bitmap(), 20, 20), {255, 0, 0, 128}));
  EXPECT_TRUE(near(pixelAt(*pixels->bitmap(), 5, 5), {0, 0, 0, 0}));
}

}  // namespace
}  // namespace appkit::testing
