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
#include "imaging/errors.h"

namespace imaging::detail {

namespace {

using foundation::Error;
using foundation::setError;

// The client I/O of one libtiff handle: input from a ByteSource, or output
// into a growing buffer (which libtiff also reads back while linking pages).
struct TiffIO {
  ByteSource* source = nullptr;
  foundation::Data* out = nullptr;
  std::uint64_t pos = 0;
  std::string message;
};

tmsize_t tiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* io = static_cast<TiffIO*>(h);
  if (n < 0) return -1;
  if (io->source) {
    std::int64_t r = io->source->read(io->pos, buf, static_cast<std::size_t>(n));
    if (r > 0) io->pos += static_cast<std::uint64_t>(r);
    return static_cast<tmsize_t>(r);
  }
  if (io->pos >= io->out->size()) return 0;
  std::size_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), io->out->size() - io->pos);
  std::memcpy(buf, io->out->data() + io->pos, count);
  io->pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t tiffWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* io = static_cast<TiffIO*>(h);
  if (!io->out || n < 0) return -1;
  std::uint64_t end = io->pos + static_cast<std::uint64_t>(n);
  if (end > io->out->size()) {
    try {
      io->out->resize(end);
    } catch (...) {
      return -1;
    }
  }
  std::memcpy(io->out->data() + io->pos, buf, static_cast<std::size_t>(n));
  io->pos = end;
  return n;
}

toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* io = static_cast<TiffIO*>(h);
  std::uint64_t size = io->source ? io->source->size() : io->out->size();
  std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io->pos : size;
  // Offsets are unsigned; libtiff passes negative moves as wrapped values.
  io->pos = base + offset;
  return io->pos;
}

int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) {
  auto* io = static_cast<TiffIO*>(h);
  return io->source ? io->source->size() : io->out->size();
}
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* io = static_cast<TiffIO*>(user);
  if (io->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    io->message = module && *module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}

int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffHandle {
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
};

TIFF* openTiff(TiffIO& io, const char* mode, tmsize_t maxAlloc) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffError, &io);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarning, &io);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, maxAlloc);
  TIFF* tif = TIFFClientOpenExt("image", mode, &io, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                tiffUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

Error tiffFailure(const TiffIO& io, const char* what) {
  return corrupt("TIFF", io.message.empty() ? std::string(what) : io.message);
}

// The fields of one directory that decide how its pixels are laid out.
struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
  int baseComponents = 1;
  bool alpha = false, associatedAlpha = false;
};

Layout readLayout(TIFF* tif) {
  Layout l;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_MASK: l.baseComponents = 1; break;
    case PHOTOMETRIC_SEPARATED: l.baseComponents = std::min<int>(4, l.spp); break;
    default: l.baseComponents = std::min<int>(3, l.spp); break;
  }
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  if (l.spp > l.baseComponents && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) &&
      extraCount > 0 && extraTypes) {
    l.associatedAlpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    l.alpha = l.associatedAlpha || extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
  }
  return l;
}

void fillProperties(TIFF* tif, const Layout& l, int pages, ImageProperties& p) {
  p.pixelWidth = static_cast<int>(std::min<std::uint32_t>(l.width, 1u << 30));
  p.pixelHeight = static_cast<int>(std::min<std::uint32_t>(l.height, 1u << 30));
  p.bitsPerComponent = l.bps;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: p.colorModel = ColorModel::Gray; break;
    case PHOTOMETRIC_SEPARATED: p.colorModel = ColorModel::CMYK; break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: p.colorModel = ColorModel::Lab; break;
    default: p.colorModel = ColorModel::RGB; break;
  }
  p.hasAlpha = l.alpha;
  p.orientation = l.orientation >= 1 && l.orientation <= 8 ? l.orientation : 1;
  p.pageCount = pages;
  float xres = 0, yres = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) &&
      xres > 0 && yres > 0 && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    p.dpiWidth = roundedDPI(xres * f);
    p.dpiHeight = roundedDPI(yres * f);
  }
}

// Converts a packed run of stored pixels into bitmap components.
class RowConverter {
 public:
  RowConverter(const Layout& l, int outComponents) : l_(l), out_(outComponents) {}

  void convert(const std::uint8_t* in, int count, Bitmap& bitmap, int x0, int y) const {
    const int spp = l_.spp, base = l_.baseComponents;
    const bool invert = l_.photometric == PHOTOMETRIC_MINISWHITE;
    if (l_.bps == 1) {
      std::uint8_t* row = bitmap.row(y) + x0;
      for (int x = 0; x < count; ++x) {
        bool bit = (in[x >> 3] >> (7 - (x & 7))) & 1;
        row[x] = (bit != invert) ? 255 : 0;
      }
      return;
    }
    // Stored as the bitmap keeps them: whole rows at once.
    if (!invert && !l_.alpha && out_ == spp && (l_.bps == 8 || l_.bps == 16)) {
      std::memcpy(bitmap.row(y) + std::size_t(x0) * spp * (l_.bps / 8), in, std::size_t(count) * spp * (l_.bps / 8));
      return;
    }
    const unsigned max = l_.bps == 16 ? 65535u : 255u;
    for (int x = 0; x < count; ++x) {
      unsigned s[5];
      for (int c = 0; c < base; ++c) s[c] = get(in, std::size_t(x) * spp + c);
      if (invert) s[0] = max - s[0];
      unsigned a = l_.alpha ? get(in, std::size_t(x) * spp + base) : max;
      if (l_.associatedAlpha) {
        for (int c = 0; c < base; ++c) s[c] = a ? std::min(max, (s[c] * max + a / 2) / a) : 0;
      }
      if (l_.alpha) s[base] = a;
      for (int c = 0; c < out_; ++c) bitmap.setSample(x0 + x, y, c, s[c]);
    }
  }

 private:
  unsigned get(const std::uint8_t* in, std::size_t index) const {
    if (l_.bps == 8) return in[index];
    std::uint16_t v;
    std::memcpy(&v, in + index * 2, 2);
    return v;
  }
  const Layout& l_;
  int out_;
};

bool decodeDirect(TIFF* tif, TiffIO& io, const Layout& l, Bitmap& bitmap, Error* error) {
  const bool gray = l.baseComponents == 1;
  PixelFormat format = withAlpha(gray ? PixelFormat::Gray : PixelFormat::RGB, l.alpha);
  auto b = Bitmap::create(static_cast<int>(l.width), static_cast<int>(l.height), format, l.bps == 16 ? 16 : 8, 0,
                          error);
  if (!b) return false;
  RowConverter converter(l, componentCount(format));
  if (TIFFIsTiled(tif)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    tmsize_t tileSize = TIFFTileSize(tif), tileRow = TIFFTileRowSize(tif);
    if (tw == 0 || th == 0 || tileSize <= 0 || tileRow <= 0 || tileRow * static_cast<tmsize_t>(th) > tileSize) {
      setError(error, tiffFailure(io, "bad tile layout"));
      return false;
    }
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
    for (std::uint32_t ty = 0; ty < l.height; ty += th) {
      for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
        ttile_t index = TIFFComputeTile(tif, tx, ty, 0, 0);
        if (TIFFReadEncodedTile(tif, index, tile.data(), tileSize) < tileSize) {
          setError(error, tiffFailure(io, "truncated tile"));
          return false;
        }
        int cols = static_cast<int>(std::min(tw, l.width - tx));
        std::uint32_t rows = std::min(th, l.height - ty);
        for (std::uint32_t r = 0; r < rows; ++r)
          converter.convert(tile.data() + r * tileRow, cols, *b, static_cast<int>(tx), static_cast<int>(ty + r));
      }
    }
  } else {
    std::uint32_t rps = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    rps = std::clamp<std::uint32_t>(rps, 1, l.height);
    tmsize_t stripSize = TIFFStripSize(tif), line = TIFFScanlineSize(tif);
    std::uint32_t strips = TIFFNumberOfStrips(tif);
    if (stripSize <= 0 || line <= 0 || strips < (l.height + rps - 1) / rps) {
      setError(error, tiffFailure(io, "bad strip layout"));
      return false;
    }
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(stripSize));
    for (std::uint32_t s = 0, y = 0; y < l.height; ++s, y += rps) {
      std::uint32_t rows = std::min(rps, l.height - y);
      tmsize_t need = line * static_cast<tmsize_t>(rows);
      if (need > stripSize || TIFFReadEncodedStrip(tif, s, strip.data(), need) < need) {
        setError(error, tiffFailure(io, "truncated strip"));
        return false;
      }
      for (std::uint32_t r = 0; r < rows; ++r)
        converter.convert(strip.data() + r * line, static_cast<int>(l.width), *b, 0, static_cast<int>(y + r));
    }
  }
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
  if (!TIFFRGBAImageBegin(&img, tif, 0, message)) {
    setError(error, tiffFailure(io, message));
    return false;
  }
  img.req_orientation = img.orientation;
  std::vector<std::uint32_t> raster;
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
        for (int c = 0; c < 3; ++c) rgba[c] = a ? std::min(255u, (rgba[c] * 255 + a / 2) / a) : 0;
      }
      std::uint8_t* q = row + std::size_t(x) * n;
      if (gray) {
        q[0] = static_cast<std::uint8_t>(rgba[0]);
      } else {
        for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(rgba[c]);
      }
      if (alpha) q[n - 1] = static_cast<std::uint8_t>(rgba[3]);
    }
  }
  bitmap = std::move(*b);
  return true;
}

tmsize_t allocationLimit(std::uint64_t maxPixels) {
  std::uint64_t limit = maxPixels ? maxPixels * 8 : (std::uint64_t(1) << 28);
  return static_cast<tmsize_t>(std::clamp<std::uint64_t>(limit, std::uint64_t(1) << 24, std::uint64_t(1) << 33));
}

}  // namespace

bool decodeTIFF(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                Error* error) {
  TiffIO io;
  io.source = &source;
  TiffHandle handle;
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
  fillProperties(tif, l, static_cast<int>(std::min<tdir_t>(pages, 1u << 20)), properties);
  if (!bitmap) return true;
  if (!checkPixelLimit(l.width, l.height, request.maxPixels, error)) return false;

  // JPEG-compressed YCbCr is converted to RGB by the codec itself.
  if (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l.photometric = PHOTOMETRIC_RGB;
  }
  const bool grayOrRGB = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE ||
                         (l.photometric == PHOTOMETRIC_RGB && l.spp >= 3);
  const int extras = l.spp - l.baseComponents;
  const bool direct = grayOrRGB && l.sampleFormat == SAMPLEFORMAT_UINT && extras >= 0 &&
                      (l.planar == PLANARCONFIG_CONTIG || l.spp == 1) &&
                      (l.bps == 8 || l.bps == 16 || (l.bps == 1 && l.spp == 1));
  return direct ? decodeDirect(tif, io, l, *bitmap, error) : decodeRGBA(tif, io, l, *bitmap, error);
}

namespace {

bool writePage(TIFF* tif, TiffIO& io, const Image& page, std::size_t index, std::size_t count,
               const WriteOptions& options, Error* error) {
  const Bitmap* bitmap = &page.bitmap;
  std::optional<Bitmap> converted;
  std::uint16_t compression = COMPRESSION_LZW;
  switch (options.tiffCompression) {
    case TiffCompression::None: compression = COMPRESSION_NONE; break;
    case TiffCompression::LZW: compression = COMPRESSION_LZW; break;
    case TiffCompression::Deflate: compression = COMPRESSION_ADOBE_DEFLATE; break;
    case TiffCompression::JPEG: compression = COMPRESSION_JPEG; break;
  }
  const bool bilevel = options.bilevel && isGray(bitmap->format());
  if (bilevel) {
    converted = bitmap->converted(PixelFormat::Gray, 8, error);
    compression = COMPRESSION_CCITTFAX4;
  } else if (compression == COMPRESSION_JPEG &&
             (bitmap->bitsPerComponent() != 8 || bitmap->hasAlpha())) {
    converted = bitmap->converted(isGray(bitmap->format()) ? PixelFormat::Gray : PixelFormat::RGB, 8, error);
  }
  if (bilevel || converted) {
    if (!converted) return false;
    bitmap = &*converted;
  }
  const int w = bitmap->width(), h = bitmap->height();
  const bool gray = isGray(bitmap->format());
  const int spp = bitmap->componentCount();
  const int bps = bilevel ? 1 : bitmap->bitsPerComponent();
  const bool jpeg = compression == COMPRESSION_JPEG;

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bps));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(spp));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (bilevel) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  } else if (jpeg && !gray) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  }
  if (jpeg) {
    int quality = static_cast<int>(std::lround(std::clamp(options.quality, 0.0, 1.0) * 100));
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(quality, 1, 100));
    if (!gray) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  if (bitmap->hasAlpha()) {
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const int orientation = page.properties.orientation;
  TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(orientation >= 1 && orientation <= 8 ? orientation : 1));
  if (page.properties.hasResolution()) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.properties.dpiWidth));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.properties.dpiHeight));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (count > 1) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, std::uint16_t(index), std::uint16_t(count));
  }
  // Strips of about 64 KiB; JPEG's chroma subsampling wants multiples of 16 rows.
  std::size_t lineBytes = bilevel ? (std::size_t(w) + 7) / 8 : bitmap->rowBytes();
  std::uint32_t rows = static_cast<std::uint32_t>(std::max<std::size_t>(1, 65536 / std::max<std::size_t>(1, lineBytes)));
  if (jpeg) rows = std::max<std::uint32_t>(16, rows / 16 * 16);
  if (bilevel) rows = std::uint32_t(h);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::min<std::uint32_t>(rows, std::uint32_t(h)));

  // libtiff may change the row it is given (predictors), so each row is copied.
  std::vector<std::uint8_t> line(lineBytes);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = bitmap->row(y);
    if (bilevel) {
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < w; ++x)
        if (src[x] < 128) line[std::size_t(x) >> 3] |= std::uint8_t(0x80 >> (x & 7));
    } else {
      std::memcpy(line.data(), src, lineBytes);
    }
    if (TIFFWriteScanline(tif, line.data(), std::uint32_t(y), 0) < 0) {
      setError(error, imagingError(kImagingEncodeError, "TIFF encoding failed: " + io.message));
      return false;
    }
  }
  if (!TIFFWriteDirectory(tif)) {
    setError(error, imagingError(kImagingEncodeError, "TIFF encoding failed: " + io.message));
    return false;
  }
  return true;
}

}  // namespace

bool encodeTIFF(std::span<const Image> pages, const WriteOptions& options, foundation::Data& out, Error* error) {
  TiffIO io;
  io.out = &out;
  TiffHandle handle;
  handle.tif = openTiff(io, "w", tmsize_t(1) << 33);
  if (!handle.tif) {
    setError(error, imagingError(kImagingEncodeError, "Cannot start a TIFF file: " + io.message));
    return false;
  }
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (!writePage(handle.tif, io, pages[i], i, pages.size(), options, error)) return false;
  TIFFClose(handle.tif);
  handle.tif = nullptr;
  if (!io.message.empty()) {
    setError(error, imagingError(kImagingEncodeError, "TIFF encoding failed: " + io.message));
    return false;
  }
  return true;
}

}  // namespace imaging::detail
