// Image files written and read back in every format: pixels, pixel size,
// resolution, orientation, depth and colour model; several TIFF pages;
// bilevel files; reduced-size reading; format detection and write errors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "imaging/detail/byte_source.h"
#include "imaging/detail/jp2_boxes.h"
#include "imaging/errors.h"
#include "imaging/image_file.h"
#include "test_images.h"

using namespace imaging;
using imaging::test::difference;
using imaging::test::pattern;

namespace {

// One row of the table below. The defaults describe an exact round trip, so a short row needs no
// more than its name, format, layout and depth.
struct RoundTrip {
  const char* name;
  ImageFormat format;
  PixelFormat pixels;
  int bits;
  double quality = 0.9;
  // Matters for TIFF alone. Rows of other formats spell it out just to reach the fields after it.
  TiffCompression compression = TiffCompression::LZW;
  // 0: exact. Otherwise the largest mean and maximum difference in 8-bit units.
  double meanTolerance = 0;
  // The mean finds a general shift of the colours, and the maximum finds a single pixel that is
  // far off.
  unsigned maxTolerance = 0;
  // The two resolutions differ, so a writer or reader that exchanges the axes is noticed.
  double dpiWidth = 300, dpiHeight = 150;
};

// The names also become file names. A mean tolerance above 0 marks a row as lossy and changes how
// the test compares it, so the JPEG 2000 rows at quality 1.0 leave it at 0 and must match exactly.
const RoundTrip kRoundTrips[] = {
    {"tiff-gray8-lzw", ImageFormat::TIFF, PixelFormat::Gray, 8},
    {"tiff-grayalpha8-deflate", ImageFormat::TIFF, PixelFormat::GrayAlpha, 8, 0.9, TiffCompression::Deflate},
    {"tiff-rgb8-none", ImageFormat::TIFF, PixelFormat::RGB, 8, 0.9, TiffCompression::None},
    {"tiff-rgba8-lzw", ImageFormat::TIFF, PixelFormat::RGBA, 8},
    {"tiff-rgb16-deflate", ImageFormat::TIFF, PixelFormat::RGB, 16, 0.9, TiffCompression::Deflate},
    {"tiff-gray16-lzw", ImageFormat::TIFF, PixelFormat::Gray, 16, 0.9, TiffCompression::LZW, 0, 0, 1200, 1200},
    {"tiff-rgb8-jpeg", ImageFormat::TIFF, PixelFormat::RGB, 8, 0.9, TiffCompression::JPEG, 3, 40},
    {"tiff-gray8-jpeg", ImageFormat::TIFF, PixelFormat::Gray, 8, 0.9, TiffCompression::JPEG, 3, 40},
    {"png-gray8", ImageFormat::PNG, PixelFormat::Gray, 8},
    {"png-grayalpha8", ImageFormat::PNG, PixelFormat::GrayAlpha, 8},
    {"png-rgb8", ImageFormat::PNG, PixelFormat::RGB, 8, 0.9, TiffCompression::LZW, 0, 0, 72, 72},
    {"png-rgba8", ImageFormat::PNG, PixelFormat::RGBA, 8},
    {"png-rgb16", ImageFormat::PNG, PixelFormat::RGB, 16},
    {"png-grayalpha16", ImageFormat::PNG, PixelFormat::GrayAlpha, 16, 0.9, TiffCompression::LZW, 0, 0, 600, 600},
    {"jpeg-rgb8", ImageFormat::JPEG, PixelFormat::RGB, 8, 0.9, TiffCompression::LZW, 3, 40},
    {"jpeg-gray8", ImageFormat::JPEG, PixelFormat::Gray, 8, 0.9, TiffCompression::LZW, 3, 40},
    {"jpeg-rgba16-drops-alpha", ImageFormat::JPEG, PixelFormat::RGBA, 16, 0.95, TiffCompression::LZW, 3, 40},
    {"jp2-rgb8-lossless", ImageFormat::JPEG2000, PixelFormat::RGB, 8, 1.0},
    {"jp2-rgba8-lossless", ImageFormat::JPEG2000, PixelFormat::RGBA, 8, 1.0},
    {"jp2-gray16-lossless", ImageFormat::JPEG2000, PixelFormat::Gray, 16, 1.0, TiffCompression::LZW, 0, 0, 1200, 2400},
    {"jp2-grayalpha8-lossless", ImageFormat::JPEG2000, PixelFormat::GrayAlpha, 8, 1.0},
    {"jp2-rgb8-lossy", ImageFormat::JPEG2000, PixelFormat::RGB, 8, 0.8, TiffCompression::LZW, 3, 40},
};

// Gives the tests that touch the disk a folder of their own, with path() for names inside it and
// folder_ for the folder itself.
class ImageFileTest : public imaging::test::TempFolder {};

TEST_F(ImageFileTest, RoundTripKeepsPixelsAndProperties) {
  int orientation = 0;
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    // Runs from 1 to 8 and then starts again at 1. The eight TIFF rows come first and so cover
    // every orientation; adding or moving a row changes the value the later rows get.
    orientation = orientation % 8 + 1;  // each case another orientation
    const bool lossy = c.meanTolerance > 0;
    // Neither side is a multiple of 8 (37 = 4 · 8 + 5, 23 = 2 · 8 + 7), so formats that work in
    // blocks must handle partial ones at the edges. Lossy rows get the smooth pattern, which the
    // tolerances are meant for.
    Image image{pattern(37, 23, c.pixels, c.bits, lossy), {}};
    image.properties.dpiWidth = c.dpiWidth;
    image.properties.dpiHeight = c.dpiHeight;
    image.properties.orientation = orientation;
    WriteOptions options;
    options.quality = c.quality;
    options.tiffCompression = c.compression;
    // No format is set in the options, so the extension alone tells writeImage what to write. The
    // check of props->format below confirms it.
    std::string file = path(std::string(c.name) + "." + fileExtension(c.format));
    foundation::Error error;
    ASSERT_TRUE(writeImage(file, image, options, &error)) << error.description();

    // JPEG is stored here with 8 bits and without alpha, whatever the input had, so several
    // expectations below depend on this flag.
    const bool jpeg = c.format == ImageFormat::JPEG;
    auto props = readImageProperties(file, 0, &error);
    ASSERT_TRUE(props) << error.description();
    EXPECT_EQ(props->format, c.format);
    // The stored size is expected for every orientation. Orientations 5 to 8 do not exchange width
    // and height here; orientedSize() does that.
    EXPECT_EQ(props->pixelWidth, 37);
    EXPECT_EQ(props->pixelHeight, 23);
    EXPECT_DOUBLE_EQ(props->dpiWidth, c.dpiWidth);
    EXPECT_DOUBLE_EQ(props->dpiHeight, c.dpiHeight);
    EXPECT_EQ(props->orientation, orientation);
    EXPECT_EQ(props->bitsPerComponent, jpeg ? 8 : c.bits);
    EXPECT_EQ(props->colorModel, isGray(c.pixels) ? ColorModel::Gray : ColorModel::RGB);
    EXPECT_EQ(props->hasAlpha, hasAlpha(c.pixels) && !jpeg);
    EXPECT_EQ(props->pageCount, 1);

    auto read = readImage(file, {}, &error);
    ASSERT_TRUE(read) << error.description();
    // Reading the properties alone and reading the whole image must agree in every field.
    EXPECT_EQ(read->properties, *props);
    const Bitmap& got = read->bitmap;
    // An RGBA input is expected back as RGB, since the alpha was dropped on writing.
    PixelFormat expectedFormat = jpeg ? withAlpha(c.pixels, false) : c.pixels;
    ASSERT_EQ(got.format(), expectedFormat);
    ASSERT_EQ(got.bitsPerComponent(), jpeg ? 8 : c.bits);
    if (!lossy) {
      EXPECT_EQ(got, image.bitmap);
    } else {
      // The original goes through the same change of layout and depth first, because the 16-bit
      // RGBA row comes back as 8-bit RGB and could not be compared directly.
      auto expected = image.bitmap.converted(expectedFormat, got.bitsPerComponent());
      auto d = difference(*expected, got);
      EXPECT_LE(d.mean, c.meanTolerance);
      EXPECT_LE(d.max, c.maxTolerance);
    }
  }
}

TEST_F(ImageFileTest, NoResolutionAndUprightStayAbsent) {
  for (ImageFormat format : {ImageFormat::TIFF, ImageFormat::PNG, ImageFormat::JPEG, ImageFormat::JPEG2000}) {
    SCOPED_TRACE(formatName(format));
    // The properties keep their defaults: no resolution and orientation 1. A format that filled in
    // a value such as 72 dpi on its own would fail here.
    Image image{pattern(8, 8, PixelFormat::RGB, 8, true), {}};
    std::string file = path(std::string("plain.") + fileExtension(format));
    ASSERT_TRUE(writeImage(file, image));
    auto props = readImageProperties(file);
    ASSERT_TRUE(props);
    EXPECT_FALSE(props->hasResolution());
    EXPECT_EQ(props->orientation, 1);
  }
}

TEST_F(ImageFileTest, MultiPageTiff) {
  // The pages differ in size, layout, depth, resolution and orientation, so anything carried over
  // from one page to another is noticed.
  std::vector<Image> pages(3);
  pages[0] = {pattern(40, 30, PixelFormat::RGB, 8, false), {}};
  pages[0].properties.dpiWidth = pages[0].properties.dpiHeight = 300;
  pages[1] = {pattern(20, 50, PixelFormat::Gray, 16, false), {}};
  pages[1].properties.dpiWidth = 600;
  pages[1].properties.dpiHeight = 300;
  pages[1].properties.orientation = 6;
  // This page has no resolution, so it must read back as 0 and not as the 600 by 300 of the page
  // before it.
  pages[2] = {pattern(10, 10, PixelFormat::RGBA, 8, false), {}};
  pages[2].properties.orientation = 3;
  std::string file = path("pages.tif");
  foundation::Error error;
  ASSERT_TRUE(writeImages(file, pages, {}, &error)) << error.description();

  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    auto props = readImageProperties(file, i, &error);
    ASSERT_TRUE(props) << error.description();
    // Every page reports the count of the whole file, not its own number.
    EXPECT_EQ(props->pageCount, 3);
    EXPECT_EQ(props->pixelWidth, pages[i].bitmap.width());
    EXPECT_EQ(props->dpiWidth, pages[i].properties.dpiWidth);
    EXPECT_EQ(props->dpiHeight, pages[i].properties.dpiHeight);
    EXPECT_EQ(props->orientation, pages[i].properties.orientation);
  }
  auto all = readAllPages(file, {}, &error);
  ASSERT_TRUE(all) << error.description();
  ASSERT_EQ(all->size(), 3u);
  // The pages must come back in the order they were written, each with its exact pixels.
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ((*all)[i].bitmap, pages[i].bitmap) << i;

  ReadOptions beyond;
  // Pages count from 0, so 3 is the first index past the end of three pages.
  beyond.page = 3;
  EXPECT_FALSE(readImage(file, beyond, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingPageOutOfRangeError));
  EXPECT_FALSE(readImageProperties(path("pages.tif"), 7, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingPageOutOfRangeError));

  // Single-page formats refuse several pages, and have no second page.
  EXPECT_FALSE(writeImages(path("pages.png"), pages, {}, &error));
  // Asking for several pages in a PNG is an invalid argument, not a file error.
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingInvalidArgumentError));
  ASSERT_TRUE(writeImage(path("one.png"), pages[0]));
  // Index 1 would be the second page of a file that has one.
  beyond.page = 1;
  EXPECT_FALSE(readImage(path("one.png"), beyond, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingPageOutOfRangeError));
}

TEST_F(ImageFileTest, BilevelTiffAndPng) {
  // 45 pixels at one bit each take five whole bytes and five bits of a sixth, so the unused bits
  // at the end of each row are tried too.
  Bitmap gray = pattern(45, 17, PixelFormat::Gray, 8, false);
  // What the writer's threshold should give: 127 becomes 0 and 128 becomes 255.
  auto expected = Bitmap::create(45, 17, PixelFormat::Gray);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 45; ++x) expected->setSample(x, y, 0, gray.sample(x, y, 0) >= 128 ? 255 : 0);
  WriteOptions options;
  options.bilevel = true;
  for (const char* name : {"bw.tif", "bw.png"}) {
    SCOPED_TRACE(name);
    Image image{gray, {}};
    image.properties.dpiWidth = image.properties.dpiHeight = 200;
    foundation::Error error;
    ASSERT_TRUE(writeImage(path(name), image, options, &error)) << error.description();
    auto read = readImage(path(name), {}, &error);
    ASSERT_TRUE(read) << error.description();
    // The properties give the depth in the file, 1 bit, while the bitmap that is read holds the
    // values 0 and 255.
    EXPECT_EQ(read->properties.bitsPerComponent, 1);
    EXPECT_EQ(read->properties.colorModel, ColorModel::Gray);
    EXPECT_EQ(read->properties.dpiWidth, 200);
    EXPECT_EQ(read->bitmap, *expected);
  }
}

TEST_F(ImageFileTest, ReducedSizeReading) {
  struct Case {
    ImageFormat format;
    PixelFormat pixels;
    int width, height, maxSize, expectedWidth, expectedHeight;
  };
  // maxPixelSize bounds the longer side and the other follows in proportion: 640 by 480 with 100
  // gives 100 by 75, and 300 by 600 with 150 gives 75 by 150. The PNG is already below its limit
  // of 200 and must not be enlarged.
  for (const Case& c : {Case{ImageFormat::JPEG, PixelFormat::RGB, 640, 480, 100, 100, 75},
                        Case{ImageFormat::JPEG2000, PixelFormat::RGB, 256, 128, 64, 64, 32},
                        Case{ImageFormat::TIFF, PixelFormat::Gray, 300, 600, 150, 75, 150},
                        Case{ImageFormat::PNG, PixelFormat::RGBA, 90, 30, 200, 90, 30}}) {
    SCOPED_TRACE(formatName(c.format));
    Image image{pattern(c.width, c.height, c.pixels, 8, true), {}};
    image.properties.dpiWidth = image.properties.dpiHeight = 300;
    std::string file = path(std::string("big.") + fileExtension(c.format));
    WriteOptions options;
    // Full quality keeps compression loss small, so that the comparison below mostly measures the
    // scaling.
    options.quality = 1.0;
    ASSERT_TRUE(writeImage(file, image, options));
    ReadOptions read;
    read.maxPixelSize = c.maxSize;
    foundation::Error error;
    auto small = readImage(file, read, &error);
    ASSERT_TRUE(small) << error.description();
    EXPECT_EQ(small->bitmap.width(), c.expectedWidth);
    EXPECT_EQ(small->bitmap.height(), c.expectedHeight);
    // The pixel size in the properties describes the reduced bitmap, not the image in the file.
    EXPECT_EQ(small->properties.pixelWidth, c.expectedWidth);
    EXPECT_EQ(small->properties.dpiWidth, 300);  // the file's resolution stays
    // The reference is scaled from the original in memory. Two ways of scaling need not agree
    // pixel by pixel, so only the mean is limited.
    auto reference = downscale(image.bitmap, c.expectedWidth, c.expectedHeight);
    auto d = difference(*reference, small->bitmap);
    EXPECT_LE(d.mean, 3.0);
  }
}

TEST(ImageFormats, DetectionAndExtensions) {
  struct Magic {
    // The first bytes of a file. Four are enough for TIFF in either byte order and for JPEG, while
    // three bytes of the PNG signature are not enough and no bytes at all give Unknown.
    std::vector<std::uint8_t> head;
    ImageFormat format;
  };
  for (const auto& m : std::vector<Magic>{
           {{'I', 'I', 42, 0, 8, 0, 0, 0}, ImageFormat::TIFF},
           {{'M', 'M', 0, 42}, ImageFormat::TIFF},
           {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ImageFormat::PNG},
           {{0xFF, 0xD8, 0xFF, 0xE0}, ImageFormat::JPEG},
           {{0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'}, ImageFormat::JPEG2000},
           {{0xFF, 0x4F, 0xFF, 0x51}, ImageFormat::JPEG2000},
           {{'G', 'I', 'F', '8', '9', 'a'}, ImageFormat::Unknown},
           {{0x89, 'P', 'N'}, ImageFormat::Unknown},
           {{}, ImageFormat::Unknown}}) {
    // JPEG 2000 is recognised both in its box form and as a bare codestream, which starts with FF
    // 4F FF 51.
    EXPECT_EQ(detectFormat(m.head), m.format);
  }
  struct Name {
    const char* path;
    ImageFormat format;
  };
  for (const auto& n : std::vector<Name>{{"a.tif", ImageFormat::TIFF},
                                          {"/x/Scan 1.TIFF", ImageFormat::TIFF},
                                          {"b.png", ImageFormat::PNG},
                                          {"c.JPG", ImageFormat::JPEG},
                                          {"d.jpeg", ImageFormat::JPEG},
                                          {"e.jp2", ImageFormat::JPEG2000},
                                          {"f.bmp", ImageFormat::Unknown},
                                          {"folder.png/file", ImageFormat::Unknown},
                                          {"noext", ImageFormat::Unknown}}) {
    // None of these files exist, so the name alone decides. Case does not matter, and a dot in a
    // folder name does not count: folder.png/file has no extension.
    EXPECT_EQ(formatForPath(n.path), n.format) << n.path;
  }
}

TEST_F(ImageFileTest, WriteErrors) {
  Image image{pattern(4, 4, PixelFormat::RGB, 8, true), {}};
  foundation::Error error;
  EXPECT_FALSE(writeImage(path("x.bmp"), image, {}, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingUnknownFormatError));

  // The folder is missing, and the writer reports that instead of creating it.
  EXPECT_FALSE(writeImage(path("missing/x.png"), image, {}, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingFileError));

  // An image without pixels is refused as an invalid argument, although the name and format are
  // fine.
  EXPECT_FALSE(writeImage(path("empty.png"), Image{}, {}, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingInvalidArgumentError));

  // Without overwrite an existing file is kept as it is.
  ASSERT_TRUE(writeImage(path("kept.png"), image));
  // Its width of 9 differs from the first image's 4, so the width read back shows which of the two
  // is on disk.
  Image other{pattern(9, 9, PixelFormat::Gray, 8, true), {}};
  WriteOptions keep;
  keep.overwrite = false;
  EXPECT_FALSE(writeImage(path("kept.png"), other, keep, &error));
  ASSERT_TRUE(error.is(kImagingErrorDomain, kImagingFileError));
  // Stops the test here if there is no underlying error, because the next line uses it.
  ASSERT_TRUE(error.underlyingError());
  // The system's own code is kept beneath the image layer's error, so a caller can tell an
  // existing file from other failures.
  EXPECT_EQ(error.underlyingError()->code(), EEXIST);
  EXPECT_EQ(readImageProperties(path("kept.png"))->pixelWidth, 4);
  EXPECT_TRUE(writeImage(path("kept.png"), other));  // overwriting is the default
  EXPECT_EQ(readImageProperties(path("kept.png"))->pixelWidth, 9);
  // No temporary files are left behind.
  int files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder_)) ++files;
  // Only kept.png may remain. This also shows that the refused writes above left nothing in the
  // folder.
  EXPECT_EQ(files, 1);
}

TEST_F(ImageFileTest, ReadErrors) {
  foundation::Error error;
  EXPECT_FALSE(readImage(path("absent.png"), {}, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingFileError));
  // The image layer reports a plain file error; the reason, no such file, is in the underlying
  // one.
  EXPECT_EQ(error.underlyingError()->code(), ENOENT);
  // The path is the folder itself, which exists but cannot be read as a file, so this is a file
  // error and not an unknown format.
  EXPECT_FALSE(readImageProperties(folder_.string(), 0, &error));
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingFileError));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read.
  std::ofstream(path("text.png")) << "hello, not an image";
  EXPECT_FALSE(readImage(path("text.png"), {}, &error));
  // Reading goes by the content: the .png extension does not make the text a PNG.
  EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingUnknownFormatError));
}

TEST_F(ImageFileTest, Jp2ResolutionBoxIsInTheHeader) {
  Image image{pattern(16, 16, PixelFormat::RGB, 8, true), {}};
  // JP2 stores resolution per metre as a fraction with an exponent. 72.5 dpi is 72.5 / 0.0254,
  // about 2854.33, so a writer that rounded to whole numbers would miss the tolerance below.
  image.properties.dpiWidth = 72.5;
  image.properties.dpiHeight = 1200;
  image.properties.orientation = 8;
  ASSERT_TRUE(writeImage(path("r.jp2"), image));
  std::ifstream in(path("r.jp2"), std::ios::binary);
  // The extra parentheses round the first argument keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 'jp2h' holds 'res ' holding 'resc' and 'resd'.
  std::string text(bytes.begin(), bytes.end());
  // Box types are four characters, so the resolution box is searched for with its trailing space.
  // It must lie after the header starts and before the codestream box.
  auto header = text.find("jp2h"), res = text.find("res "), codestream = text.find("jp2c");
  ASSERT_NE(header, std::string::npos);
  ASSERT_NE(res, std::string::npos);
  EXPECT_GT(res, header);
  EXPECT_LT(res, codestream);
  EXPECT_NE(text.find("resc"), std::string::npos);
  EXPECT_NE(text.find("resd"), std::string::npos);
  // The search above shows just that the boxes are there. The same bytes now go through the box
  // reader, which must return the values that were set.
  detail::MemorySource source(bytes);
  auto m = detail::readJp2Metadata(source);
  EXPECT_NEAR(m.dpiWidth, 72.5, 1e-9);
  EXPECT_NEAR(m.dpiHeight, 1200, 1e-9);
  EXPECT_EQ(m.orientation, 8);
}

TEST(ImagePropertiesTest, DictionaryForm) {
  // The fields set here differ from those of an empty ImageProperties wherever the test depends on
  // it, so an entry lost on the way through the dictionary breaks the comparison.
  ImageProperties p;
  p.format = ImageFormat::JPEG2000;
  p.pixelWidth = 2480;
  p.pixelHeight = 3508;
  p.dpiWidth = 300;
  p.dpiHeight = 299.5;
  p.bitsPerComponent = 16;
  p.colorModel = ColorModel::Gray;
  p.hasAlpha = true;
  p.orientation = 6;
  p.pageCount = 4;
  foundation::Dictionary d = p.dictionaryRepresentation();
  // The keys are compared as a list, so their order is part of what is checked.
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"Format", "PixelWidth", "PixelHeight", "DPIWidth", "DPIHeight",
                                                "Depth", "ColorModel", "HasAlpha", "Orientation", "PageCount"}));
  EXPECT_EQ(d.get("ColorModel").stringValue(), "Gray");
  EXPECT_EQ(d.get("Format").stringValue(), "JPEG2000");
  EXPECT_EQ(ImageProperties::fromDictionary(d), p);
  // Orientation 6 is a quarter turn, so 2480 by 3508 is shown as 3508 by 2480.
  EXPECT_EQ(p.orientedSize(), (PixelSize{3508, 2480}));

  // Unknown resolution is left out; unusable entries keep the defaults.
  EXPECT_FALSE(ImageProperties{}.dictionaryRepresentation().contains("DPIWidth"));
  foundation::Dictionary bad{{"PixelWidth", "wide"}, {"Orientation", 9}, {"ColorModel", "Spot"},
                             {"DPIHeight", -3}, {"Depth", 8.0}, {"Unrelated", 1}};
  // Entries are judged one by one: a text for a width, an orientation of 9, an unknown colour
  // model and a negative resolution each fall back to the default, and the unrelated key does no
  // harm.
  ImageProperties q = ImageProperties::fromDictionary(bad);
  EXPECT_EQ(q.pixelWidth, 0);
  EXPECT_EQ(q.orientation, 1);
  EXPECT_EQ(q.colorModel, ColorModel::RGB);
  EXPECT_EQ(q.dpiHeight, 0);
  EXPECT_EQ(q.bitsPerComponent, 8);
}

}  // namespace
