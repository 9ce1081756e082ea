// TIFF layouts that other programs write and we only read (separate planes,
// palettes, CMYK, 4-bit gray, associated alpha, tiles): their pixels come back
// in stored order whatever the orientation tag says.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>

#include "imaging/image_file.h"
#include "test_images.h"

using namespace imaging;

namespace {

// Builds small TIFFs directly with libtiff and reads them back through readImage, so the reader is
// tested against files that its own writer did not produce. In most tests write() sets the shared
// tags, a callback adds the layout and the rows, and check() compares the decoded image with an
// Expect. Tiles does both halves itself, because write() is fixed to 3x2 pixels. The files live in
// the fixture's temporary folder and go away with it.
class TiffLayouts : public imaging::test::TempFolder {
 protected:
  // Writes a 3x2 single-strip TIFF; fill sets the remaining tags and writes rows.
  std::string write(const std::string& name, std::uint16_t orientation, const std::function<void(TIFF*)>& fill) {
    std::string file = path(name);
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    // This just records the tag. libtiff stores scanlines as they are handed over, so a reader
    // that turned the image would fail the comparison in check().
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    // In pixels per centimetre: 118 * 2.54 = 299.72, the dpi that check() expects.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 118.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 118.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    // The callback has to set its tags before it writes its first row, since libtiff fixes the
    // layout once image data is written. TIFFClose then writes the directory and frees the handle.
    fill(tif);
    TIFFClose(tif);
    return file;
  }
};

// Stored pixel (x, y) of the expected result.
struct Expect {
  PixelFormat format;
  std::vector<std::vector<unsigned>> pixels;  // row-major, components each
};

// A failed ASSERT here leaves check() but not the calling test, which goes on to its next
// statement.
void check(const std::string& file, const Expect& e, int orientation, ColorModel model) {
  foundation::Error error;
  auto image = readImage(file, {}, &error);
  ASSERT_TRUE(image) << error.description();
  EXPECT_EQ(image->properties.orientation, orientation);
  EXPECT_EQ(image->properties.colorModel, model);
  EXPECT_NEAR(image->properties.dpiWidth, 299.72, 0.01);
  const Bitmap& b = image->bitmap;
  ASSERT_EQ(b.format(), e.format);
  ASSERT_EQ(b.width(), 3);
  ASSERT_EQ(b.height(), 2);
  // Index i walks the rows: i = 4 is pixel (1, 1). The tolerance of 1 leaves room for rounding in
  // colour and alpha conversions.
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < b.componentCount(); ++c)
      EXPECT_NEAR(b.sample(i % 3, i / 3, c), e.pixels[i][c], 1) << "pixel " << i << " component " << c;
}

// Sample values carry their own position: pixel 4 holds 40, 41, 42. A misplaced pixel shows in the
// tens and a swapped plane in the ones.
TEST_F(TiffLayouts, SeparatePlanesKeepStoredOrder) {
  auto file = write("planar.tif", ORIENTATION_BOTRIGHT, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    // With two rows per strip each plane is one strip, and it is completed before the next plane
    // begins.
    for (std::uint16_t plane = 0; plane < 3; ++plane)
      for (std::uint32_t y = 0; y < 2; ++y) {
        std::uint8_t row[3];
        for (int x = 0; x < 3; ++x) row[x] = static_cast<std::uint8_t>(10 * (y * 3 + x) + plane);
        TIFFWriteScanline(tif, row, y, plane);
      }
  });
  Expect e{PixelFormat::RGB, {}};
  for (unsigned i = 0; i < 6; ++i) e.pixels.push_back({10 * i, 10 * i + 1, 10 * i + 2});
  check(file, e, 3, ColorModel::RGB);
}

TEST_F(TiffLayouts, PaletteTurnedAQuarter) {
  auto file = write("palette.tif", ORIENTATION_RIGHTTOP, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    std::vector<std::uint16_t> r(256), g(256), b(256);
    for (int i = 0; i < 256; ++i) {
      // TIFF colour maps hold 16-bit entries. Multiplying by 257 repeats the byte, so 5 becomes
      // 0x0505 and scales back to exactly 5.
      r[i] = static_cast<std::uint16_t>(i * 257);
      g[i] = static_cast<std::uint16_t>((255 - i) * 257);
      b[i] = 0x8080;
    }
    // libtiff takes 2^BitsPerSample entries from each array, so the sample depth must already be
    // set. It copies them, so the vectors may end with the callback.
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    for (std::uint32_t y = 0; y < 2; ++y) {
      std::uint8_t row[3] = {std::uint8_t(y * 3), std::uint8_t(y * 3 + 1), std::uint8_t(y * 3 + 2)};
      TIFFWriteScanline(tif, row, y, 0);
    }
  });
  Expect e{PixelFormat::RGB, {}};
  // Pixel i stores index i, so the expected colour is simply palette entry i: pixel 5 gives {5,
  // 250, 128}.
  for (unsigned i = 0; i < 6; ++i) e.pixels.push_back({i, 255 - i, 128});
  check(file, e, 6, ColorModel::RGB);
}

TEST_F(TiffLayouts, CmykReadsAsRGB) {
  auto file = write("cmyk.tif", ORIENTATION_LEFTBOT, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (std::uint32_t y = 0; y < 2; ++y) {
      std::uint8_t row[12] = {};
      // The full inks land at bytes 0, 5 and 10. Here 255 means full ink.
      for (int x = 0; x < 3; ++x) row[x * 4 + x] = 255;  // pixel x is full ink x (cyan, magenta, yellow)
      if (y == 1) row[3] = row[7] = row[11] = 255;   // the second row all black
      TIFFWriteScanline(tif, row, y, 0);
    }
  });
  // Each ink removes its complement, so cyan loses red: {0, 255, 255}. In the second row black
  // wins over whatever colour ink is there.
  Expect e{PixelFormat::RGB, {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
  check(file, e, 8, ColorModel::CMYK);
}

TEST_F(TiffLayouts, FourBitGrayAndAssociatedAlpha) {
  auto gray = write("gray4.tif", ORIENTATION_TOPLEFT, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 4);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Three 4-bit pixels take 12 bits, and rows start on a byte boundary, so the last four bits of
    // each row are padding.
    std::uint8_t rows[2][2] = {{0x01, 0x20}, {0x34, 0x50}};  // values 0 1 2 / 3 4 5
    TIFFWriteScanline(tif, rows[0], 0, 0);
    TIFFWriteScanline(tif, rows[1], 1, 0);
  });
  Expect g{PixelFormat::Gray, {}};
  // 15 * 17 = 255 spreads 4 bits over the 8-bit range; value 5 becomes 85.
  for (unsigned i = 0; i < 6; ++i) g.pixels.push_back({i * 17});
  check(gray, g, 1, ColorModel::Gray);

  auto premultiplied = write("assoc.tif", ORIENTATION_TOPLEFT, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    // Declares the fourth sample as alpha that the colours are already multiplied by. Without this
    // tag the reader could not tell that it has to divide.
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    for (std::uint32_t y = 0; y < 2; ++y) {
      std::uint8_t row[12];
      for (int x = 0; x < 3; ++x) {
        row[x * 4] = 100, row[x * 4 + 1] = 50, row[x * 4 + 2] = 0, row[x * 4 + 3] = 200;  // half-transparent-ish
      }
      TIFFWriteScanline(tif, row, y, 0);
    }
  });
  // The exact quotients 127.5 and 63.75 round to 128 and 64; alpha itself stays 200.
  Expect a{PixelFormat::RGBA, std::vector<std::vector<unsigned>>(6, {128, 64, 0, 200})};  // 100*255/200, 50*255/200
  check(premultiplied, a, 1, ColorModel::RGB);
}

// 40x20 pixels in 16x16 tiles need three columns and two rows of tiles, and neither side is a
// multiple of 16. The reader must therefore cut off the parts of the edge tiles that lie outside
// the image.
TEST_F(TiffLayouts, Tiles) {
  std::string file = path("tiled.tif");
  TIFF* tif = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 20);
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
  TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  std::vector<std::uint16_t> tile(16 * 16);
  for (std::uint32_t ty = 0; ty < 20; ty += 16)
    for (std::uint32_t tx = 0; tx < 40; tx += 16) {
      // Each sample encodes its image position: x = 4, y = 1 in the tile at (16, 16) stores 17020.
      // The largest value, 31047 in the padding, still fits 16 bits.
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) tile[y * 16 + x] = static_cast<std::uint16_t>((ty + y) * 1000 + tx + x);
      TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
    }
  TIFFClose(tif);
  auto image = readImage(file);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->bitmap.bitsPerComponent(), 16);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(image->bitmap.sample(x, y, 0), 65535u - (y * 1000 + x)) << x << "," << y;  // white is 0
}

}  // namespace
