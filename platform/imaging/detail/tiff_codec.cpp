// TIFF on libtiff: every page's properties and pixels, and multi-page
// writing with resolution, orientation and LZW, Deflate, JPEG or CCITT group 4
// compression. libtiff's messages are caught per handle, never printed.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/strings.h"
#include "imaging/detail/codecs.h"
#include "imaging/detail/tiff_io.h"
#include "imaging/errors.h"

namespace imaging::detail {

namespace {

using foundation::Error;
using foundation::setError;

// Decodes layouts that RowConverter can map sample by sample: tiles are converted one at a time
// into their place, strips go through StripReader. The result moves into the output bitmap only
// after everything succeeded, so a failure leaves that bitmap untouched.
bool decodeDirect(TIFF* tif, TiffIO& io, const Layout& l, Bitmap& bitmap, Error* error) {
  RowLayout layout = bitmapLayoutOf(l);
  auto b = Bitmap::create(layout.width, layout.height, layout.format, layout.bitsPerComponent, 0, error);
  if (!b) return false;
  if (TIFFIsTiled(tif)) {
    RowConverter converter(l, componentCount(layout.format));
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    tmsize_t tileSize = TIFFTileSize(tif), tileRow = TIFFTileRowSize(tif);
    // The copy loop steps through a tile by tileRow for up to th rows, so that product must fit
    // the buffer. An 8-bit RGB tile of 256 by 256 has rows of 768 bytes and 196608 bytes in all.
    if (tw == 0 || th == 0 || tileSize <= 0 || tileRow <= 0 || tileRow * static_cast<tmsize_t>(th) > tileSize) {
      setError(error, tiffFailure(io, "bad tile layout"));
      return false;
    }
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
    for (std::uint32_t ty = 0; ty < l.height; ty += th) {
      for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
        ttile_t index = TIFFComputeTile(tif, tx, ty, 0, 0);
        // A tile is stored at full size even at the page's edge, so fewer bytes than tileSize mean
        // damaged data.
        if (TIFFReadEncodedTile(tif, index, tile.data(), tileSize) < tileSize) {
          setError(error, tiffFailure(io, "truncated tile"));
          return false;
        }
        // Edge tiles are cropped to the page: at width 1000 with 256-pixel tiles, the last column
        // starts at 768 and supplies 232 pixels.
        int cols = static_cast<int>(std::min(tw, l.width - tx));
        std::uint32_t rows = std::min(th, l.height - ty);
        for (std::uint32_t r = 0; r < rows; ++r)
          converter.convert(tile.data() + r * tileRow, cols, b->row(static_cast<int>(ty + r)), static_cast<int>(tx));
      }
    }
  } else {
    StripReader reader;
    if (!reader.begin(tif, io, l, error) || !reader.read(b->data(), b->stride(), b->height(), error)) return false;
  }
  // A message recorded by the error handler fails the page even when the calls themselves reported
  // success.
  if (!io.message.empty()) {
    setError(error, tiffFailure(io, "decoding failed"));
    return false;
  }
  bitmap = std::move(*b);
  return true;
}

// Everything else libtiff can turn into 8-bit RGBA: palettes, CMYK, YCbCr,
// Lab, odd depths, separate planes. The stored row order is kept by asking
// for the file's own orientation.
bool decodeRGBA(TIFF* tif, TiffIO& io, const Layout& l, Bitmap& bitmap, Error* error) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) {
    setError(error, imagingError(kImagingUnsupportedError, std::string("Unsupported TIFF layout: ") + message));
    return false;
  }
  TIFFRGBAImage img;
  // The 0 tells libtiff to carry on past read errors, which is why the recorded message is checked
  // after TIFFRGBAImageGet as well as its result.
  if (!TIFFRGBAImageBegin(&img, tif, 0, message)) {
    setError(error, tiffFailure(io, message));
    return false;
  }
  img.req_orientation = img.orientation;
  std::vector<std::uint32_t> raster;
  // img is a plain C structure that holds libtiff buffers, so it must be ended by hand before an
  // allocation failure travels on.
  try {
    raster.resize(std::size_t(l.width) * l.height);
  } catch (...) {
    TIFFRGBAImageEnd(&img);
    throw;
  }
  int ok = TIFFRGBAImageGet(&img, raster.data(), l.width, l.height);
  bool alpha = img.alpha != 0;
  TIFFRGBAImageEnd(&img);
  if (!ok || !io.message.empty()) {
    setError(error, tiffFailure(io, "decoding failed"));
    return false;
  }
  // libtiff has already turned both gray kinds into equal R, G and B with 0 as black, so one
  // channel is enough and white-is-zero needs no inversion here.
  const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
  PixelFormat format = withAlpha(gray ? PixelFormat::Gray : PixelFormat::RGB, alpha);
  auto b = Bitmap::create(static_cast<int>(l.width), static_cast<int>(l.height), format, 8, 0, error);
  if (!b) return false;
  const int n = b->componentCount();
  for (std::uint32_t y = 0; y < l.height; ++y) {
    std::uint8_t* row = b->row(static_cast<int>(y));
    for (std::uint32_t x = 0; x < l.width; ++x) {
      std::uint32_t px = raster[std::size_t(y) * l.width + x];
      unsigned rgba[4] = {TIFFGetR(px), TIFFGetG(px), TIFFGetB(px), TIFFGetA(px)};
      if (alpha) {  // libtiff hands out premultiplied colour
        unsigned a = rgba[3];
        // Divides the alpha back out with rounding: colour 64 at alpha 128 gives (64 * 255 + 64) /
        // 128 = 128. The result is capped at 255, and alpha 0 gives black instead of a division by
        // zero.
        for (int c = 0; c < 3; ++c) rgba[c] = a ? std::min(255u, (rgba[c] * 255 + a / 2) / a) : 0;
      }
      std::uint8_t* q = row + std::size_t(x) * n;
      if (gray) {
        q[0] = static_cast<std::uint8_t>(rgba[0]);
      } else {
        for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(rgba[c]);
      }
      // Alpha is the last component: index 1 for gray with alpha, index 3 for RGBA.
      if (alpha) q[n - 1] = static_cast<std::uint8_t>(rgba[3]);
    }
  }
  bitmap = std::move(*b);
  return true;
}

}  // namespace

bool decodeTIFF(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                Error* error) {
  // Must outlive the handle, whose callbacks hold its address; the declaration order ensures that.
  TiffIO io;
  io.source = &source;
  TiffHandle handle;
  // The "m" in the mode turns memory mapping off, so data comes through the read callback. The
  // allocation cap follows from the request's pixel limit.
  handle.tif = openTiff(io, "rm", allocationLimit(request.maxPixels));
  if (!handle.tif) {
    setError(error, tiffFailure(io, "not a readable TIFF file"));
    return false;
  }
  TIFF* tif = handle.tif;
  tdir_t pages = TIFFNumberOfDirectories(tif);
  if (pages == 0) {
    setError(error, tiffFailure(io, "no image directory"));
    return false;
  }
  // Pages count from 0, so a file with 3 pages accepts 0, 1 and 2.
  if (request.page >= pages) {
    setError(error, imagingError(kImagingPageOutOfRangeError,
                                 foundation::format("The TIFF file has %u pages, not page %zu", unsigned(pages),
                                                    request.page)));
    return false;
  }
  if (!TIFFSetDirectory(tif, static_cast<tdir_t>(request.page))) {
    setError(error, tiffFailure(io, "unreadable page directory"));
    return false;
  }
  Layout l = readLayout(tif);
  if (l.width == 0 || l.height == 0) {
    setError(error, tiffFailure(io, "no image size"));
    return false;
  }
  // Properties are filled from the stored layout, before the JPEG adjustment below changes the
  // photometric value. The page count is capped at 2^20.
  fillProperties(tif, l, static_cast<int>(std::min<tdir_t>(pages, 1u << 20)), properties);
  // A call for properties alone ends here, before the pixel limit applies.
  if (!bitmap) return true;
  if (!checkPixelLimit(l.width, l.height, request.maxPixels, error)) return false;

  // JPEG-compressed YCbCr is converted to RGB by the codec itself.
  if (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR) {
    // Set after the directory is chosen, because the setting belongs to the current directory's
    // codec, and before any data is decoded. Changing the local photometric to match lets
    // isDirectLayout accept the page as ordinary RGB.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l.photometric = PHOTOMETRIC_RGB;
  }
  const bool direct = isDirectLayout(l);
  return direct ? decodeDirect(tif, io, l, *bitmap, error) : decodeRGBA(tif, io, l, *bitmap, error);
}

// Writes the pages one after another into a single handle: PageEncoder begins a page with its
// tags, takes its rows in order and ends it by writing the directory. The first failure stops the
// whole file, and out may by then hold part of it.
bool encodeTIFF(std::span<const Image> pages, const WriteOptions& options, foundation::Data& out, Error* error) {
  TiffIO io;
  io.out = &out;
  TiffHandle handle;
  handle.tif = openTiff(io, "w", tmsize_t(1) << 33);
  if (!handle.tif) {
    setError(error, imagingError(kImagingEncodeError, "Cannot start a TIFF file: " + io.message));
    return false;
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Bitmap& bitmap = pages[i].bitmap;
    RowLayout layout{bitmap.width(), bitmap.height(), bitmap.format(), bitmap.bitsPerComponent()};
    PageEncoder page;
    if (!page.begin(handle.tif, io, layout, pages[i].properties, i, pages.size(), options, error)) return false;
    for (int y = 0; y < bitmap.height(); ++y)
      if (!page.writeRow(bitmap.row(y), error)) return false;
    if (!page.end(error)) return false;
  }
  // Closed here and not left to the handle's owner, because closing can still write and fail; such
  // an error reaches io.message in time for the check below. Clearing the pointer afterwards
  // prevents a second close.
  TIFFClose(handle.tif);
  handle.tif = nullptr;
  if (!io.message.empty()) {
    setError(error, imagingError(kImagingEncodeError, "TIFF encoding failed: " + io.message));
    return false;
  }
  return true;
}

}  // namespace imaging::detail
