// JPEG files that other programs write and we only read: CMYK with Adobe's
// inverted inks comes back as RGB; an EXIF segment names the orientation
// and stands in for a missing JFIF density.
#include <gtest/gtest.h>
#include <stdio.h>

#include <jpeglib.h>

#include <vector>

#include "imaging/detail/exif.h"
#include "imaging/image_file.h"

using namespace imaging;

namespace {

// A 4x1 JPEG of the given rows, at the best quality, without JFIF; the
// optional EXIF body goes into an APP1 segment.
std::vector<std::uint8_t> writeJpeg(int components, J_COLOR_SPACE space, const std::vector<std::uint8_t>& pixels,
                                    const std::vector<std::uint8_t>& exif = {}) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 4;
  cinfo.image_height = 1;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (!exif.empty()) {
    std::vector<std::uint8_t> segment(std::begin(detail::kExifSegmentPrefix), std::end(detail::kExifSegmentPrefix));
    segment.insert(segment.end(), exif.begin(), exif.end());
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, segment.data(), static_cast<unsigned>(segment.size()));
  }
  JSAMPROW row = const_cast<JSAMPROW>(pixels.data());
  jpeg_write_scanlines(&cinfo, &row, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

TEST(JpegLayouts, AdobeCmykReadsAsRGB) {
  // Adobe's convention, which libjpeg writes for CMYK: 255 is no ink.
  auto bytes = writeJpeg(4, JCS_CMYK,
                         {255, 255, 255, 255,    // no ink: white
                          255, 255, 255, 0,      // full black
                          0, 255, 255, 255,      // full cyan
                          255, 255, 0, 255});    // full yellow
  foundation::Error error;
  auto image = readImage(bytes, {}, &error);
  ASSERT_TRUE(image) << error.description();
  EXPECT_EQ(image->properties.colorModel, ColorModel::CMYK);
  ASSERT_EQ(image->bitmap.format(), PixelFormat::RGB);
  const unsigned expected[4][3] = {{255, 255, 255}, {0, 0, 0}, {0, 255, 255}, {255, 255, 0}};
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image->bitmap.sample(x, 0, c), expected[x][c], 6) << x << "," << c;
}

TEST(JpegLayouts, ExifOrientationAndResolution) {
  auto bytes = writeJpeg(1, JCS_GRAYSCALE, {0, 80, 160, 240}, detail::buildExif(7, 400, 400));
  auto props = readImageProperties(bytes);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->orientation, 7);
  EXPECT_EQ(props->dpiWidth, 400);  // no JFIF density: the EXIF resolution
  EXPECT_EQ(props->colorModel, ColorModel::Gray);

  auto plain = readImageProperties(writeJpeg(1, JCS_GRAYSCALE, {0, 80, 160, 240}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->orientation, 1);
  EXPECT_FALSE(plain->hasResolution());
}

}  // namespace
