// Damaged input: truncated and corrupted files of every format fail with an
// error of the image layer and never crash; the pixel limit is kept.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/errors.h"
#include "imaging/image_file.h"
#include "test_images.h"

using namespace imaging;
using imaging::test::pattern;

namespace {

// Builds the undamaged file that each test then cuts or changes. It is encoded in memory at 64 by
// 48, and PixelLimitIsCheckedBeforeDecoding relies on that size and on orientation 6. A failed
// encode is recorded and gives empty data.
foundation::Data encoded(ImageFormat format, PixelFormat pixels = PixelFormat::RGB) {
  Image image{pattern(64, 48, pixels, 8, true), {}};
  image.properties.dpiWidth = image.properties.dpiHeight = 300;
  image.properties.orientation = 6;
  WriteOptions options;
  options.format = format;
  options.quality = format == ImageFormat::JPEG2000 ? 0.8 : 0.9;
  auto data = encodeImages(std::span<const Image>(&image, 1), options);
  EXPECT_TRUE(data);
  return data ? *data : foundation::Data{};
}

// Passes only if the read gives no image, the error has the image layer's own domain and its
// description is not empty. The text in what names the damage when a check fails.
void expectImagingError(const foundation::Data& data, const char* what) {
  foundation::Error error;
  EXPECT_FALSE(readImage(data, {}, &error)) << what;
  EXPECT_EQ(error.domain(), kImagingErrorDomain) << what;
  EXPECT_FALSE(error.localizedDescription().empty()) << what;
}

// Returns the offset of the first match. Comparing i + length with the size keeps the loop from
// running when the data is shorter than the marker, where size - length would wrap round.
std::size_t find(const foundation::Data& data, const char* marker, std::size_t length) {
  for (std::size_t i = 0; i + length <= data.size(); ++i)
    if (std::memcmp(data.data() + i, marker, length) == 0) return i;
  ADD_FAILURE() << "marker not found";
  return 0;
}

const ImageFormat kFormats[] = {ImageFormat::TIFF, ImageFormat::PNG, ImageFormat::JPEG, ImageFormat::JPEG2000};

TEST(DamagedFiles, TruncatedFilesFail) {
  for (ImageFormat format : kFormats) {
    SCOPED_TRACE(formatName(format));
    foundation::Data whole = encoded(format);
    // 0 and 3 bytes are too short for a whole PNG signature of 8, while 16 bytes hold it. The last
    // length loses just the final 40 bytes.
    for (std::size_t keep : {std::size_t(0), std::size_t(3), std::size_t(16), whole.size() / 4, whole.size() / 2,
                             whole.size() - 40}) {
      foundation::Data cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
      expectImagingError(cut, std::to_string(keep).c_str());
    }
  }
}

TEST(DamagedFiles, CorruptedStructuresFail) {
  {
    auto tiff = encoded(ImageFormat::TIFF);
    // The same byte in all four places gives 0x7F7F7F7F in either byte order, so the test need not
    // know which one the writer uses.
    tiff[4] = tiff[5] = tiff[6] = tiff[7] = 0x7F;  // first directory far beyond the end
    expectImagingError(tiff, "TIFF directory offset");
  }
  {
    auto png = encoded(ImageFormat::PNG);
    std::size_t idat = find(png, "IDAT", 4);
    // The match is at the chunk type, so its data starts at idat + 4 and this is the seventh data
    // byte. XOR with a non-zero value is sure to change it.
    png[idat + 10] ^= 0x55;  // the chunk's CRC no longer matches
    expectImagingError(png, "PNG data CRC");
  }
  {
    auto png = encoded(ImageFormat::PNG);
    std::size_t ihdr = find(png, "IHDR", 4);
    // This is the top byte of the big-endian width, so 64 becomes 0x7F000040, or 2130706496.
    png[ihdr + 4] = 0x7F;  // width far above any limit (and a bad CRC)
    expectImagingError(png, "PNG header");
  }
  {
    auto jpeg = encoded(ImageFormat::JPEG);
    std::size_t sof = find(jpeg, "\xFF\xC0", 2);
    // The marker and the segment length take two bytes each, which puts the precision at offset 4.
    jpeg[sof + 4] = 0;  // precision 0
    expectImagingError(jpeg, "JPEG frame header");
  }
  {
    auto jp2 = encoded(ImageFormat::JPEG2000);
    std::size_t siz = find(jp2, "\xFF\x51", 2);
    jp2[siz + 40] = 0;  // component count 0... or a broken size field
    jp2[siz + 41] = 0;
    expectImagingError(jp2, "JPEG 2000 SIZ marker");
  }
}

// A deterministic mini-fuzz: random byte changes must give an image or an
// error of ours, and nothing worse (the sanitizer build checks the rest).
TEST(DamagedFiles, RandomChangesNeverCrash) {
  for (ImageFormat format : kFormats) {
    SCOPED_TRACE(formatName(format));
    foundation::Data whole = encoded(format, PixelFormat::RGBA);
    // The seed starts again for each format, so a failing round can be repeated without running
    // the other formats.
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 150; ++round) {
      foundation::Data data = whole;
      int changes = 1 + static_cast<int>(next() % 4);
      // The value is drawn before the index, because the right side of an assignment is evaluated
      // first. The same index may come up twice, so fewer bytes than changes may differ.
      for (int i = 0; i < changes; ++i) data[next() % data.size()] = static_cast<std::uint8_t>(next() >> 24);
      ReadOptions options;
      // 4194304 pixels leave ample room for the real 3072 and bound what a damaged size field can
      // ask for.
      options.maxPixels = 1 << 22;
      foundation::Error error;
      auto image = readImage(data, options, &error);
      if (!image) {
        EXPECT_EQ(error.domain(), kImagingErrorDomain);
      } else {
        // A file that still reads must give consistent results: the bitmap's width agrees with the
        // properties, and the orientation stays within 1 to 8.
        EXPECT_EQ(image->bitmap.width(), image->properties.pixelWidth);
        EXPECT_GE(image->properties.orientation, 1);
        EXPECT_LE(image->properties.orientation, 8);
      }
    }
  }
}

TEST(DamagedFiles, PixelLimitIsCheckedBeforeDecoding) {
  for (ImageFormat format : kFormats) {
    SCOPED_TRACE(formatName(format));
    foundation::Data data = encoded(format);
    ReadOptions options;
    // 3071 is one less than the image's 3072 pixels, so the limit is tried right at its edge.
    options.maxPixels = 64 * 48 - 1;
    foundation::Error error;
    EXPECT_FALSE(readImage(data, options, &error));
    EXPECT_TRUE(error.is(kImagingErrorDomain, kImagingTooLargeError));
    // Properties alone are still readable.
    auto props = readImageProperties(data, 0, &error);
    // readImageProperties takes no pixel limit, so a caller can still learn the size of an image
    // that readImage refuses.
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth, 64);
    EXPECT_EQ(props->orientation, 6);
  }
}

}  // namespace
