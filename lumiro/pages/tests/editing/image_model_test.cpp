// The page image model on real files written by the image writers: metadata,
// orientation, crop, rotation, scaling, previews, the converter, damaged
// files, and the guarded arithmetic on empty images.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "editing_test_support.h"
#include "foundation/bookmark.h"
#include "imaging/image_file.h"
#include "imaging/render_context.h"
#include "lumiro/pages/SCGeometricUtility.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageConverter.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "testsupport/testsupport.h"

using foundation::Rect;
using foundation::Size;
using foundation::Url;
using imaging::Bitmap;
using imaging::PixelFormat;

namespace {

// Each test gets a fixture object of its own from googletest, so it also gets its own directory.
// Tests go through the encoder and then the loader, so a wrong expectation may lie on either side.
class ImageModelTest : public ::testing::Test {
 protected:
  // Writes a file of the bitmap with a resolution (0: none) and an orientation.
  Url write(const std::string& name, const Bitmap& bitmap, double dpi = 0, int orientation = 1,
            bool bilevel = false) {
    imaging::Image image{bitmap, {}};
    image.properties.dpiWidth = image.properties.dpiHeight = dpi;
    image.properties.orientation = orientation;
    // JPEG 2000 files are written at quality 1.0 and the others at 0.95, so comparisons of exact
    // pixels belong with TIFF and PNG files. The JPEG tests look only at metadata and sizes.
    imaging::WriteOptions options;
    options.bilevel = bilevel;
    options.quality = name.ends_with(".jp2") ? 1.0 : 0.95;
    const std::string path = dir_ / name;
    // EXPECT rather than ASSERT, since a googletest ASSERT can only stand in a function returning
    // void. After a failed write the URL is still returned and the test goes on, so later failures
    // may only follow from this one.
    EXPECT_TRUE(imaging::writeImage(path, image, options)) << name;
    return Url::fileURL(path);
  }

  // Renders the image into an RGBA bitmap, over its whole extent when no rectangle is given.
  // Extents are y-up but the bitmap's row 0 is the top row, so every expected sample below has to
  // flip y. A failed render is recorded and an empty bitmap comes back.
  static Bitmap pixels(const SCImage& image, const Rect* rect = nullptr) {
    auto ci = image.CIImageRepresentation();
    auto out = imaging::RenderContext().createBitmap(*ci, rect ? *rect : ci->extent());
    EXPECT_TRUE(out);
    return out ? *out : Bitmap{};
  }

  testsupport::TempDir dir_{"pages-image"};
};

TEST_F(ImageModelTest, MetadataFromFilesAndDictionaries) {
  struct Case {
    const char* name;
    PixelFormat format;
    int bits;
    double dpi;
    bool bilevel;
    const char* model;
    std::int64_t depth;
    std::uint64_t resolution;
  };
  // The bilevel row starts from an 8-bit gray bitmap and must read back as depth 1, because the
  // write option decides what is stored. A dpi of 0 stands for a file written without a
  // resolution, which reads as 72.
  const Case cases[] = {
      {"rgb8.tiff", PixelFormat::RGB, 8, 300, false, "RGB", 8, 300},
      {"gray16.tiff", PixelFormat::Gray, 16, 600, false, "Gray", 16, 600},
      {"bilevel.tiff", PixelFormat::Gray, 8, 200, true, "Gray", 1, 200},
      {"rgb16.png", PixelFormat::RGB, 16, 150, false, "RGB", 16, 150},
      {"gray8.png", PixelFormat::Gray, 8, 0, false, "Gray", 8, 72},  // none in the file: 72
      {"rgb8.jpg", PixelFormat::RGB, 8, 96, false, "RGB", 8, 96},
      {"gray8.jp2", PixelFormat::Gray, 8, 0, false, "Gray", 8, 72},
      {"rgb8.jp2", PixelFormat::RGB, 8, 400, false, "RGB", 8, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every file is written with orientation 3, a half turn. It swaps no sides, so the width and
    // height below stay 30 x 20 whether or not the orientation is taken into account.
    Url url = write(c.name, editing_test::numbered(30, 20, c.format, c.bits), c.dpi, 3, c.bilevel);
    auto properties = SCImageProperties::initWithFilePath(url);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->colorModel(), c.model);
    EXPECT_EQ(properties->depth(), c.depth);
    EXPECT_EQ(properties->resolution(), c.resolution);
    EXPECT_EQ(properties->pixelWidth(), 30);
    EXPECT_EQ(properties->pixelHeight(), 20);
    EXPECT_EQ(properties->orientation(), 3);
    auto image = SCImage::imageWithURL(url);
    // Stops here on a null image, because the next line dereferences it.
    ASSERT_TRUE(image->CIImageRepresentation());
    EXPECT_EQ(image->CIImageRepresentation()->extent(), Rect(0, 0, 30, 20));  // stored, not yet upright
    EXPECT_EQ(image->URL(), url);
  }
  // A dictionary gives what it holds: no "Resolution" reads 0.
  auto fromDictionary = SCImageProperties::initWithPropertyListRepresentation(
      {{"Model", "Gray"}, {"pixelWidth", 10}, {"Unknown", 1}, {"title", "Page 1"}});
  EXPECT_EQ(fromDictionary->resolution(), 0u);
  // Depth and orientation were not in the dictionary either, yet they fall back to 8 and 1, unlike
  // the resolution.
  EXPECT_EQ(fromDictionary->depth(), 8);
  EXPECT_EQ(fromDictionary->orientation(), 1);
  EXPECT_EQ(fromDictionary->title(), "Page 1");
  // Keys the properties do not know are dropped, so they do not come back out in the dictionary
  // form.
  EXPECT_FALSE(fromDictionary->dictionaryRepresentation().contains("Unknown"));
  EXPECT_EQ(SCImageProperties::initWithFilePath(std::nullopt), nullptr);
}

TEST_F(ImageModelTest, OrientationSixTurnsFourByThreeUpright) {
  const Bitmap stored = editing_test::numbered(4, 3, PixelFormat::RGB);
  auto image = SCImage::imageWithURL(write("six.tiff", stored, 300, 6));
  const auto t = SCGeometricUtility::transformWithSize({4, 3}, 6);
  // In y-up coordinates orientation 6 maps (x, y) to (y, 4 - x): the lower right corner (4, 0)
  // lands at the origin and the upper left (0, 3) at (3, 4). That is a quarter turn clockwise, and
  // the result stays in positive coordinates.
  EXPECT_EQ(t.apply(foundation::Point{4, 0}), (foundation::Point{0, 0}));
  EXPECT_EQ(t.apply(foundation::Point{0, 3}), (foundation::Point{3, 4}));
  auto upright = image->imageWithAppliedOrientation();
  EXPECT_EQ(upright->CIImageRepresentation()->extent(), Rect(0, 0, 3, 4));
  EXPECT_EQ(upright->properties()->pixelWidth(), 3);
  EXPECT_EQ(upright->properties()->pixelHeight(), 4);
  EXPECT_EQ(upright->properties()->orientation(), 1);
  // The upright image is derived in memory and no longer stands for the file, so it carries no
  // URL.
  EXPECT_EQ(upright->URL(), std::nullopt);
  EXPECT_EQ(image->properties()->orientation(), 6);  // the receiver is unchanged
  // The same turn done directly on the bitmap serves as the reference, converted to RGBA8 because
  // that is what the rendering gives.
  EXPECT_EQ(pixels(*upright), *imaging::applyOrientation(stored, 6)->toRGBA8());
  // With orientation 1 there is nothing to do and the very same object comes back; the comparison
  // is of pointers, not of pixels.
  EXPECT_EQ(upright->imageWithAppliedOrientation(), upright);
}

TEST_F(ImageModelTest, EveryOrientationMatchesTheBitmapOrientation) {
  const Bitmap stored = editing_test::numbered(5, 3, PixelFormat::Gray, 16);
  // These are the eight EXIF orientations, mirrored ones included. The sides differ (5 x 3), so a
  // missing swap of width and height shows in the extent.
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    auto image = SCImage::imageWithURL(write("o" + std::to_string(n) + ".png", stored, 0, n));
    auto upright = image->imageWithAppliedOrientation();
    // Both sides are brought to 16-bit RGBA. Rendering at the default depth would lose the low
    // bits of the 16-bit samples, and the exact comparison would then mean little.
    auto expected = imaging::applyOrientation(stored, n)->converted(PixelFormat::RGBA, 16);
    auto out = imaging::RenderContext().createBitmap(*upright->CIImageRepresentation(),
                                                     upright->CIImageRepresentation()->extent(), 16);
    EXPECT_EQ(*out, *expected);
    // Ties two helpers together: the size is swapped to 3 x 5 exactly for those orientations that
    // the other helper calls rotated.
    EXPECT_EQ(SCImage::sizeByApplyingImageOrientation(n, {5, 3}),
              SCGeometricUtility::isObjectRotatedWithOrientation(n) ? (Size{3, 5}) : (Size{5, 3}));
  }
}

TEST_F(ImageModelTest, CropRoundsUpAndKeepsTheUnroundedSize) {
  const Bitmap stored = editing_test::numbered(100, 100, PixelFormat::RGB);
  auto image = SCImage::imageWithURL(write("page.tiff", stored, 300));
  auto cropped = image->imageByCroppingToRect({10.2, 10.7, 50.1, 49.5});
  // All four numbers go up to the next whole one: 10.2 and 10.7 to 11, 50.1 to 51 and 49.5 to 50.
  // The cropped image keeps its place in the page's coordinates instead of moving to the origin.
  EXPECT_EQ(cropped->CIImageRepresentation()->extent(), Rect(11, 11, 51, 50));
  // The size in the properties is the one asked for, but it passes through single precision. 50.1
  // has no exact binary form, so the expected value must be narrowed the same way; 49.5 is exact
  // and needs no such care.
  EXPECT_EQ(cropped->properties()->pixelWidth(), double(50.1f));
  EXPECT_EQ(cropped->properties()->pixelHeight(), 49.5);
  EXPECT_EQ(cropped->properties()->resolution(), 300u);
  Bitmap out = pixels(*cropped);
  // (11, 11) from the lower left of 100 rows: the crop's top row is stored row 100 - 61 = 39.
  EXPECT_EQ(out.sample(0, 0, 0), stored.sample(11, 39, 0));
  // The crop's last pixel: column 11 + 50 = 61 and row 39 + 49 = 88.
  EXPECT_EQ(out.sample(50, 49, 2), stored.sample(61, 88, 2));

  // A crop that differs from the whole image by only 0.00005 counts as no crop, and so does one
  // without width. Both return the receiver itself.
  EXPECT_EQ(image->imageByCroppingToRect({0, 0, 100.00005, 100}), image);
  EXPECT_EQ(image->imageByCroppingToRect({5, 5, 0, 10}), image);

  // A rectangle beyond the image: Core-Image-style the crop is smaller, so
  // the rectangle is rendered instead at its full size.
  editing_test::takeLogLines();
  // The rectangle runs to 110 on a page that ends at 100, so only 40 x 40 of the 50 x 50 is
  // covered. Unlike an ordinary crop, the rendered replacement starts at (0, 0).
  auto beyond = image->imageByCroppingToRect({60, 60, 50, 50});
  EXPECT_TRUE(editing_test::logged(editing_test::takeLogLines(), "mismatches the crop rect size"));
  EXPECT_EQ(beyond->CIImageRepresentation()->extent(), Rect(0, 0, 50, 50));
  Bitmap rendered = pixels(*beyond);
  EXPECT_EQ(rendered.sample(0, 49, 3), 255u);  // lower left: inside the page
  // The lower left of the rectangle is (60, 60) y-up, which is stored row 100 - 60 - 1 = 39.
  EXPECT_EQ(rendered.sample(0, 49, 0), stored.sample(60, 39, 0));
  EXPECT_EQ(rendered.sample(49, 0, 3), 0u);  // upper right: beyond it
}

TEST_F(ImageModelTest, RotationTurnsExactlyByQuarterTurnsAndNudgesOddEighths) {
  const Bitmap stored = editing_test::numbered(6, 4, PixelFormat::RGB);
  auto image = SCImage::imageWithURL(write("turn.png", stored));
  EXPECT_EQ(image->imageByRotatingByAngle(360), image);
  EXPECT_EQ(image->imageByRotatingByAngle(-720), image);
  auto quarter = image->imageByRotatingByAngle(90);
  EXPECT_EQ(quarter->CIImageRepresentation()->extent(), Rect(0, 0, 4, 6));
  // A positive angle turns counterclockwise: 90 degrees gives the same pixels as orientation 8,
  // and -270 must give them too.
  EXPECT_EQ(pixels(*quarter), *imaging::applyOrientation(stored, 8)->toRGBA8());
  EXPECT_EQ(quarter->properties()->pixelWidth(), 4);
  EXPECT_EQ(pixels(*image->imageByRotatingByAngle(-270)), pixels(*quarter));

  struct Case {
    double asked, used;
  };
  // Odd multiples of 45 are moved by 0.01 degrees towards zero, whatever their sign; 30 is used as
  // it stands.
  for (const Case& c : {Case{45, 44.99}, Case{-45, -44.99}, Case{135, 134.99}, Case{30, 30}, Case{-225, -224.99}}) {
    auto turned = image->imageByRotatingByAngle(c.asked);
    const Rect e = turned->CIImageRepresentation()->extent();
    const double r = c.used * 3.141592653589793 / 180;
    // The extent is the box around the turned 6 x 4 image. For 30 degrees the width is 5.196 + 2 =
    // 7.196. Between 45 and 44.99 degrees the width changes by about 0.00025, far more than the
    // tolerance, so the nudge itself is tested.
    EXPECT_NEAR(e.width(), std::fabs(6 * std::cos(r)) + std::fabs(4 * std::sin(r)), 1e-9) << c.asked;
    EXPECT_NEAR(e.height(), std::fabs(6 * std::sin(r)) + std::fabs(4 * std::cos(r)), 1e-9) << c.asked;
    // Turning about the origin would leave part of the image at negative coordinates, so the
    // result has to be moved back.
    EXPECT_EQ(e.origin, (foundation::Point{0, 0})) << c.asked;
    EXPECT_EQ(turned->properties()->pixelWidth(), double(float(e.width()))) << c.asked;
  }
}

TEST_F(ImageModelTest, ScalingAndScalingToFit) {
  auto image = SCImage::imageWithURL(write("wide.png", editing_test::numbered(200, 100, PixelFormat::RGB)));
  // A factor this close to 1 counts as 1 and the receiver is returned.
  EXPECT_EQ(image->imageByScalingByFactor(1.00005), image);
  auto half = image->imageByScalingByFactor(0.5);
  EXPECT_EQ(half->CIImageRepresentation()->extent(), Rect(0, 0, 100, 50));
  EXPECT_EQ(half->properties()->pixelWidth(), 100);
  EXPECT_EQ(half->properties()->pixelHeight(), 50);

  // 200 x 100 into 100 x 100: scaled by max(0.5, 1) = 1, then the centred
  // square from x = 50.
  auto fitted = image->imageByScalingToFitSize({100, 100});
  EXPECT_EQ(fitted->CIImageRepresentation()->extent(), Rect(50, 0, 100, 100));
  Bitmap expected = pixels(*image);
  Bitmap out = pixels(*fitted);
  // The rendered bitmap starts at the extent's own origin, so its column 0 is column 50 of the
  // wide image, and column 99 is 50 + 99 = 149.
  EXPECT_EQ(out.sample(0, 0, 0), expected.sample(50, 0, 0));
  EXPECT_EQ(out.sample(99, 99, 1), expected.sample(149, 99, 1));
  EXPECT_EQ(image->imageByScalingToFitSize({0, 0}), image);
  auto covering = image->imageByScalingToFitSize({50, 50});  // by 0.5, then 50 x 50 of 100 x 50
  // The larger of 50 / 200 and 50 / 100 is used, so the target is covered rather than the whole
  // image shown. The surplus width is split evenly: (100 - 50) / 2 = 25.
  EXPECT_EQ(covering->CIImageRepresentation()->extent(), Rect(25, 0, 50, 50));

  // Factors that are no positive number are refused with a log line.
  editing_test::takeLogLines();
  for (double f : {0.0, -2.0, double(NAN), double(INFINITY)}) EXPECT_EQ(image->imageByScalingByFactor(f), image) << f;
  EXPECT_TRUE(editing_test::logged(editing_test::takeLogLines(), "Cannot scale an image by"));
}

TEST_F(ImageModelTest, EmptyImagesAreGuarded) {
  // The properties claim 10 x 10 while the image has no extent, so the operations cannot rely on
  // the properties to notice that it is empty.
  auto properties = std::make_shared<SCImageProperties>(foundation::Dictionary{{"pixelWidth", 10}, {"pixelHeight", 10}});
  auto empty = SCImage::initWithImage(imaging::ExtentImage::emptyImage(), properties);
  editing_test::takeLogLines();
  EXPECT_EQ(empty->imageByScalingToFitSize({5, 5}), empty);
  EXPECT_EQ(empty->imageByCroppingToRect({1, 1, 2, 2}), empty);
  EXPECT_EQ(empty->imageByRotatingByAngle(10), empty);
  EXPECT_EQ(empty->imageByScalingByFactor(2), empty);
  auto lines = editing_test::takeLogLines();
  EXPECT_TRUE(editing_test::logged(lines, "to fit"));
  EXPECT_TRUE(editing_test::logged(lines, "Cannot crop"));
  // An empty image is accepted by the initializer, but a missing image or missing properties gives
  // null.
  EXPECT_EQ(SCImage::initWithImage(nullptr, properties), nullptr);
  EXPECT_EQ(SCImage::initWithImage(imaging::ExtentImage::emptyImage(), nullptr), nullptr);
}

TEST_F(ImageModelTest, DerivedFigures) {
  struct Case {
    const char* model;
    std::int64_t depth;
    double size;
    std::optional<std::string> name;
  };
  // The sizes are in units of 1024 x 1024 bytes, rounded to two decimals, with four channels for
  // RGB as for CMYK. RGB at 8 bits is 1000 x 1000 x 4 = 4,000,000 bytes, or 3.81; gray at 1 bit is
  // 125,000 bytes, or 0.12. Combinations without a name of their own give no name.
  const Case cases[] = {
      {"RGB", 8, 3.81, "Color"},
      {"Gray", 8, 0.95, "Grayscale"},
      {"Gray", 1, 0.12, "Black & White"},
      {"RGB", 16, 7.63, "Color (16 bits per channel)"},
      {"Gray", 16, 1.91, "Grayscale (16 bits)"},
      {"CMYK", 8, 3.81, std::nullopt},
      {"RGB", 4, 1.91, std::nullopt},
  };
  for (const Case& c : cases) {
    SCImageProperties p;
    p.setColorModel(c.model);
    p.setDepth(c.depth);
    p.setPixelWidth(1000);
    p.setPixelHeight(1000);
    EXPECT_EQ(p.estimatedFileSize(), c.size) << c.model << c.depth;
    EXPECT_EQ(p.localizedColorModelName(), c.name) << c.model << c.depth;
  }
  SCImageProperties defaults;
  EXPECT_EQ(defaults.colorModel(), "RGB");
  defaults.setColorModel(std::nullopt);
  EXPECT_EQ(defaults.imageProperties().get("Model").stringValue(), "RGB");
  defaults.setOrientation(6);
  // Setting no orientation leaves the 6 from the line before in force, which is why the 30 x 20
  // image reads as 20 x 30 below.
  defaults.setOrientation(std::nullopt);
  defaults.setPixelWidth(30);
  defaults.setPixelHeight(20);
  EXPECT_EQ(defaults.sizeRespectingOrientation(), (Size{20, 30}));

  // Colour changes: 1-bit gray with exposure becomes 8-bit gray; a tint makes it RGB.
  auto bilevel = std::make_shared<SCImageProperties>(foundation::Dictionary{{"Model", "Gray"}, {"Depth", 1}});
  auto settings = std::make_shared<SCImageProcessingAttributes>();
  // Untouched settings change nothing, so the same properties object comes back.
  EXPECT_EQ(bilevel->propertiesByApplyingColorAdjustments(settings), bilevel);
  settings->setExposureValue(0.5);
  auto exposed = bilevel->propertiesByApplyingColorAdjustments(settings);
  EXPECT_EQ(exposed->depth(), 8);
  EXPECT_EQ(exposed->colorModel(), "Gray");
  settings->setTintValue(10);
  EXPECT_EQ(bilevel->propertiesByApplyingColorAdjustments(settings)->colorModel(), "RGB");
  auto deep = std::make_shared<SCImageProperties>(foundation::Dictionary{{"Depth", 16}});
  // The depth is raised to 8 where it is lower but never brought down: 16 bits stay 16 under the
  // same settings.
  EXPECT_EQ(deep->propertiesByApplyingColorAdjustments(settings)->depth(), 16);

  // Observers of the derived names hear changes of model and depth.
  int heard = 0;
  // The callback holds a reference to the counter, so the counter is declared first and outlives
  // the observation. No call is made on registering, or the count would be 3.
  auto observation = bilevel->observe("localizedColorModelName", foundation::ObservingOptions::None,
                                      [&](const foundation::KeyValueChange&) { ++heard; });
  bilevel->setDepth(8);
  bilevel->setColorModel("RGB");
  // The width plays no part in the model's name, so this change must not be heard.
  bilevel->setPixelWidth(5);
  EXPECT_EQ(heard, 2);
}

TEST_F(ImageModelTest, GeometricUtility) {
  using G = SCGeometricUtility;
  // The smaller ratio, 2000 / 4000 = 0.5, is used for both sides, which keeps the proportions and
  // fits the box.
  EXPECT_EQ(G::downscaledSize({4000, 3000}, {2000, 2000}), (Size{2000, 1500}));
  EXPECT_EQ(G::downscaledSize({1000, 500}, {2000, 2000}), (Size{1000, 500}));
  // The height already exceeds the box, so nothing is enlarged although the width would have room.
  // In the next case the factor is the smaller of 2 and 4.
  EXPECT_EQ(G::upscaledSize({1000, 2500}, {2000, 2000}), (Size{1000, 2500}));
  EXPECT_EQ(G::upscaledSize({1000, 500}, {2000, 2000}), (Size{2000, 1000}));
  // One factor serves both axes: 50 / 100 = 0.5, although the heights have a ratio of 2.
  EXPECT_EQ(G::scaleRect({10, 20, 30, 40}, {100, 100}, {50, 200}), Rect(5, 10, 15, 20));
  // Strictly within the single-precision tolerance.
  EXPECT_TRUE(G::CGRect({0, 0, 10, 10}, {0.00009, 0, 10, 10}));
  // A difference of exactly 0.0001 already counts as different.
  EXPECT_FALSE(G::CGRect({0, 0, 10, 10}, {0.0001, 0, 10, 10}));
  EXPECT_TRUE(G::NSSize({10, 10}, {10.00009, 10}));
  EXPECT_FALSE(G::CGSize({10, 10}, {10, 10.0002}));
  // A number outside 1 to 8 is treated as upright.
  EXPECT_EQ(G::transformWithSize({4, 3}, 9), foundation::AffineTransform::identity());
  EXPECT_EQ(G::rectByApplyingAffineTransform(G::transformWithSize({4, 3}, 6), {0, 0, 4, 3}), Rect(0, 0, 3, 4));
}

TEST_F(ImageModelTest, PreviewsDecodeNoMoreThanNeeded) {
  // A large photo with orientation 6 previewed into 600 x 600: decoded at a
  // reduced size, then turned upright.
  const Bitmap photo = editing_test::numbered(2400, 1800, PixelFormat::RGB);
  Url url = write("photo.jpg", photo, 300, 6);
  editing_test::takeLogLines();
  auto preview = SCImage::previewImageWithURL(url, {600, 600});
  ASSERT_TRUE(preview);
  // The file is 2400 x 1800 as stored; a quarter of that is 600 x 450, which the turn makes 450 x
  // 600. The log line further down names the size before the turn.
  EXPECT_EQ(preview->CIImageRepresentation()->extent(), Rect(0, 0, 450, 600));
  EXPECT_EQ(preview->properties()->pixelWidth(), 450);
  EXPECT_EQ(preview->properties()->pixelHeight(), 600);
  EXPECT_EQ(preview->properties()->orientation(), 1);
  EXPECT_EQ(preview->properties()->resolution(), 300u);  // the file's
  EXPECT_TRUE(editing_test::logged(editing_test::takeLogLines(), "Preview image size: {600, 450}"));
  // Whatever access to the file the preview opened has been given back by the time it returns.
  EXPECT_EQ(foundation::securityScopedAccessCount(url.path()), 0);

  // A file that fits is decoded whole.
  Url small = write("small.png", editing_test::numbered(200, 100, PixelFormat::RGB));
  auto whole = SCImage::previewImageWithURL(small, {600, 600});
  ASSERT_TRUE(whole);
  EXPECT_EQ(pixels(*whole), pixels(*SCImage::imageWithURL(small)));

  // A box with a side of zero or less, no URL or a missing file gives null, not an empty image.
  EXPECT_EQ(SCImage::previewImageWithURL(url, {0, 500}), nullptr);
  EXPECT_EQ(SCImage::previewImageWithURL(url, {500, -1}), nullptr);
  EXPECT_EQ(SCImage::previewImageWithURL(std::nullopt, {500, 500}), nullptr);
  EXPECT_EQ(SCImage::previewImageWithURL(Url::fileURL(dir_ / "missing.png"), {500, 500}), nullptr);
}

TEST_F(ImageModelTest, ConverterDepthsRowsCutOutAndReuse) {
  // A depth of 0 selects 8 bits.
  auto eight = SCImageConverter::converterWithMaxImageSize({64, 48}, 0);
  EXPECT_EQ(eight->colorDepth(), 8u);
  EXPECT_EQ(SCImageConverter::converterWithMaxImageSize({0, 48}, 8), nullptr);
  EXPECT_EQ(SCImageConverter::converterWithMaxImageSize({64, -1}, 8), nullptr);

  auto bilevel = SCImageConverter::converterWithMaxImageSize({100.7, 30}, 1);
  EXPECT_EQ(bilevel->colorDepth(), 1u);
  EXPECT_EQ(bilevel->backingContext()->bitsPerComponent(), 8);
  // The fraction of 100.7 is cut off. The context has four bytes a pixel even for a 1-bit
  // converter, hence 400 bytes a row.
  EXPECT_EQ(bilevel->backingContext()->width(), 100);
  EXPECT_EQ(bilevel->backingContext()->bytesPerRow(), 400u);
  // Reuse needs the very same depth, and a size no larger than the context's whole pixels.
  EXPECT_TRUE(bilevel->canConvertImageOfSize({100, 30}, 1));
  EXPECT_FALSE(bilevel->canConvertImageOfSize({100, 30}, 8));
  EXPECT_FALSE(bilevel->canConvertImageOfSize({101, 30}, 1));

  auto deep = SCImageConverter::converterWithMaxImageSize({10, 10}, 16);
  EXPECT_EQ(deep->backingContext()->bitsPerComponent(), 16);
  // 10 pixels of four channels at two bytes each.
  EXPECT_EQ(deep->backingContext()->bytesPerRow(), 80u);

  // Two images that fit, rendered through the same context, each cut out
  // from the context's lower left.
  const Bitmap first = editing_test::numbered(40, 30, PixelFormat::RGB), second = editing_test::numbered(20, 10, PixelFormat::Gray);
  auto context = eight->backingContext().get();
  // The first result is compared only after the second image has been drawn into the same context,
  // so the pixels handed out must be a copy and not a view of the context.
  auto a = eight->newCGImageWithCIImage(imaging::ExtentImage::withBitmap(first));
  auto b = eight->newCGImageWithCIImage(imaging::ExtentImage::withBitmap(second));
  EXPECT_EQ(eight->backingContext().get(), context);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *first.toRGBA8());
  EXPECT_EQ(*b, *second.toRGBA8());
  // A part of an image from its own coordinates.
  auto part = eight->newCGImageWithCIImage(imaging::ExtentImage::withBitmap(first), {10, 5, 8, 4});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width(), 8);
  // Row 3 is the lowest of the part's four rows, y = 5 in the image, which is stored row 30 - 5 -
  // 1 = 24.
  EXPECT_EQ(part->sample(0, 3, 0), first.sample(10, 30 - 5 - 1, 0));

  editing_test::takeLogLines();
  EXPECT_EQ(eight->newCGImageWithCIImage(imaging::ExtentImage::withBitmap(first), {0, 0, 0, 10}), nullptr);
  // 65 is one more than the context's width of 64.
  EXPECT_EQ(eight->newCGImageWithCIImage(imaging::ExtentImage::withBitmap(first), {0, 0, 65, 10}), nullptr);
  EXPECT_EQ(eight->newCGImageWithCIImage(nullptr), nullptr);
  auto lines = editing_test::takeLogLines();
  EXPECT_TRUE(editing_test::logged(lines, "nothing to render"));
  EXPECT_TRUE(editing_test::logged(lines, "does not fit"));

  editing_test::takeLogLines();
  // An unsupported depth still gives a converter, unlike a bad size. It has no context, and
  // rendering through it returns null.
  auto odd = SCImageConverter::converterWithMaxImageSize({10, 10}, 4);
  EXPECT_EQ(odd->backingContext(), nullptr);
  EXPECT_EQ(odd->newCGImageWithCIImage(imaging::ExtentImage::withBitmap(second)), nullptr);
  EXPECT_TRUE(editing_test::logged(editing_test::takeLogLines(), "cannot create CGContext instance"));
}

TEST_F(ImageModelTest, UnreadableAndTruncatedFilesGiveNoPixelsAndEmptyProperties) {
  struct Bad {
    Url url;
    bool headerLost;  // nothing of the file's metadata is left either
  };
  std::vector<Bad> bad;
  testsupport::writeFile(dir_ / "text.png", "this is not an image");
  bad.push_back({Url::fileURL(dir_ / "text.png"), true});
  bad.push_back({Url::fileURL(dir_ / "missing.tiff"), true});
  for (const char* format : {"tiff", "png", "jpg", "jp2"})
    for (bool headerLost : {true, false}) {
      // The prefix keeps the two damaged files of one format apart; otherwise the second would
      // overwrite the first.
      Url url = write(std::string(headerLost ? "head." : "cut.") + format, editing_test::numbered(64, 64, PixelFormat::RGB));
      std::string bytes = testsupport::readFile(url.path());
      // Twelve bytes leave too little for any metadata, while a third of the file may still hold
      // some. For the latter the test asks only that a properties object exists.
      testsupport::writeFile(url.path(), bytes.substr(0, headerLost ? 12 : bytes.size() / 3));
      bad.push_back({url, headerLost});
    }
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.url.path());
    auto image = SCImage::imageWithURL(b.url);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CIImageRepresentation(), nullptr);
    EXPECT_EQ(image->CIImageRepresentation(), nullptr);  // tried again, still nothing
    auto properties = image->properties();
    ASSERT_TRUE(properties);
    if (b.headerLost) {
      EXPECT_TRUE(properties->imageProperties().empty());
      EXPECT_EQ(properties->orientation(), 1);
    }
    // Without pixels each operation hands back the receiver, so callers can chain them without
    // checking for null.
    EXPECT_EQ(image->imageWithAppliedOrientation(), image);
    EXPECT_EQ(image->imageByRotatingByAngle(90), image);
    EXPECT_EQ(image->imageByCroppingToRect({1, 1, 5, 5}), image);
    EXPECT_EQ(image->imageByScalingToFitSize({10, 10}), image);
    EXPECT_EQ(image->imageByScalingByFactor(0.5), image);
    EXPECT_EQ(SCImage::previewImageWithURL(b.url, {100, 100}), nullptr);
  }
  // Access to a file-backed image's file lasts as long as the image.
  Url good = write("good.png", editing_test::numbered(4, 4, PixelFormat::RGB));
  {
    // The inner block ends the image's life before the count is read again; the access is released
    // with it, with no call to end it.
    auto image = SCFileBackedImage::initWithURL(good);
    EXPECT_TRUE(image->isAccessingStarted());
    EXPECT_EQ(foundation::securityScopedAccessCount(good.path()), 1);
  }
  EXPECT_EQ(foundation::securityScopedAccessCount(good.path()), 0);
  EXPECT_EQ(SCImage::imageWithURL(std::nullopt), nullptr);
}

}  // namespace
