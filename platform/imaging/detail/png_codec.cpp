// PNG on libpng: resolution in pHYs, orientation in an eXIf chunk (our own
// EXIF code), 8- and 16-bit gray and colour with alpha, 1-bit gray. libpng's
// errors come back through setjmp/longjmp into an error, never abort().
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "foundation/strings.h"
#include "imaging/detail/codecs.h"
#include "imaging/detail/exif.h"
#include "imaging/errors.h"

namespace imaging::detail {

namespace {

using foundation::Error;
using foundation::setError;

// State shared by the callbacks: libpng holds one pointer to it as its error pointer and another
// as its I/O pointer. Decoding sets source and advances pos, encoding sets out, and message keeps
// the text of the first error for the caller to report.
struct PngIO {
  ByteSource* source = nullptr;
  std::uint64_t pos = 0;
  foundation::Data* out = nullptr;
  char message[256] = {};
};

// Keeps the first message and jumps back to the setjmp of the running decode or encode. libpng
// requires that an error handler does not return, so control must leave through the jump.
void pngError(png_structp png, png_const_charp text) {
  auto* io = static_cast<PngIO*>(png_get_error_ptr(png));
  if (io && !io->message[0]) std::snprintf(io->message, sizeof io->message, "%s", text ? text : "error");
  png_longjmp(png, 1);
}

// An empty handler silences warnings; with a null one libpng would print them to stderr.
void pngWarning(png_structp, png_const_charp) {}

// Only trivially destructible locals here: png_error() longjmps out of it.
void pngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
  // libpng asks for exact lengths, so a short read is an error as well; pos moves on only after a
  // complete one.
  std::int64_t n = io->source->read(io->pos, data, length);
  if (n != static_cast<std::int64_t>(length)) png_error(png, n < 0 ? "read error" : "truncated file");
  io->pos += length;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<PngIO*>(png_get_io_ptr(png));
  if (!appendBytes(*io->out, data, length)) png_error(png, "out of memory");
}

// Nothing is buffered here, but the function must exist: given a null flush callback, libpng falls
// back to its stdio one, which would treat the PngIO pointer as a FILE.
void pngFlush(png_structp) {}

// Owns the two libpng structures. It lives in the caller of the function that calls setjmp, so its
// destructor still runs after a longjmp; info may be null if its creation failed.
struct ReadHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteHandles() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void readMetadata(png_structp png, png_infop info, ImageProperties& p) {
  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  // Both densities must be positive and in pixels per metre; with an unknown unit they give just
  // an aspect ratio, and the DPI fields stay as they were. For example, 11811 pixels per metre
  // times 0.0254 is 299.9994, which goes to roundedDPI.
  if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER && xppm > 0 && yppm > 0) {
    p.dpiWidth = roundedDPI(xppm * 0.0254, 0.0254);
    p.dpiHeight = roundedDPI(yppm * 0.0254, 0.0254);
  }
  png_uint_32 exifLength = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength > 0) {
    if (auto parsed = parseExif(std::span<const std::uint8_t>(exif, exifLength)); parsed && parsed->orientation)
      p.orientation = parsed->orientation;
  }
}

// Allocates the bitmap and row table outside the jump buffer's function,
// whose frame must hold nothing with a destructor.
bool allocate(Bitmap& bitmap, png_uint_32 width, png_uint_32 height, PixelFormat format, int depth,
              std::vector<png_bytep>& rows, Error* error) {
  auto b = Bitmap::create(static_cast<int>(width), static_cast<int>(height), format, depth, 0, error);
  if (!b) return false;
  bitmap = std::move(*b);
  rows.resize(height);
  return true;
}

// The part of decoding that runs under libpng's jump buffer. Everything it
// needs that has a destructor lives in the caller.
bool decodeUnderJump(ReadHandles& h, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                     std::vector<png_bytep>& rows, Error* error) {
  png_structp png = h.png;
  png_infop info = h.info;
  // A png_error in any later call lands here a second time with a nonzero value, and the function
  // then reports failure. No local changed after this point is read on that path.
  if (setjmp(png_jmpbuf(png))) return false;
  // Must precede png_read_info, which then refuses a larger header. The limit also keeps the casts
  // of width and height to int in range.
  png_set_user_limits(png, Bitmap::kMaxSide, Bitmap::kMaxSide);
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
  png_read_info(png, info);

  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int depth = png_get_bit_depth(png, info), colour = png_get_color_type(png, info);
  properties.pixelWidth = static_cast<int>(width);
  properties.pixelHeight = static_cast<int>(height);
  // Palette entries are 8-bit colours whatever the width of the index, so a 4-bit palette image
  // reports 8. Gray images report their stored depth, even 1, 2 or 4, although their bitmap gets 8
  // bits.
  properties.bitsPerComponent = colour == PNG_COLOR_TYPE_PALETTE ? 8 : depth;
  properties.colorModel = (colour & PNG_COLOR_MASK_COLOR) ? ColorModel::RGB : ColorModel::Gray;
  // A tRNS chunk counts as alpha because png_set_expand below turns it into a real channel.
  properties.hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  properties.pageCount = 1;
  readMetadata(png, info, properties);
  // Without a bitmap the caller wants properties alone, so the pixel limit is not applied and no
  // pixel is read.
  if (!bitmap) return true;
  if (!checkPixelLimit(width, height, request.maxPixels, error)) return false;

  png_set_expand(png);  // palette to RGB, low gray depths to 8 bits, tRNS to alpha
  if (depth == 16) png_set_swap(png);  // PNG is big-endian; bitmaps hold native order
  // Once png_read_update_info has run, png_read_image relies on this being on; it then makes every
  // interlace pass itself.
  png_set_interlace_handling(png);
  // From here libpng reports the layout after the transformations, so channels, depth and row size
  // must be asked for again. A 4-bit palette image with tRNS now shows 4 channels of 8 bits.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info), outDepth = png_get_bit_depth(png, info);
  PixelFormat format;
  switch (channels) {
    case 1: format = PixelFormat::Gray; break;
    case 2: format = PixelFormat::GrayAlpha; break;
    case 3: format = PixelFormat::RGB; break;
    case 4: format = PixelFormat::RGBA; break;
    default: png_error(png, "unexpected channel count");
  }
  if (!allocate(*bitmap, width, height, format, outDepth == 16 ? 16 : 8, rows, error)) return false;
  // libpng writes this many bytes through each row pointer, so the two sizes must agree before any
  // pixel is read. A row of 100 pixels in 16-bit RGBA takes 800 bytes on both sides.
  if (png_get_rowbytes(png, info) != bitmap->rowBytes()) png_error(png, "unexpected row size");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = bitmap->row(static_cast<int>(y));
  png_read_image(png, rows.data());
  // Reads the chunks after the pixels into info, which the second readMetadata call depends on.
  png_read_end(png, info);
  readMetadata(png, info, properties);  // an eXIf chunk may follow the pixels
  return true;
}

}  // namespace

bool decodePNG(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
               Error* error) {
  // Declared before the handles, so it is destroyed after them and libpng's pointers to it stay
  // valid throughout.
  PngIO io;
  io.source = &source;
  ReadHandles h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, pngError, pngWarning);
  if (!h.png || !(h.info = png_create_info_struct(h.png))) {
    setError(error, imagingError(kImagingTooLargeError, "Cannot start the PNG decoder"));
    return false;
  }
  png_set_read_fn(h.png, &io, pngRead);
  std::vector<png_bytep> rows;
  Error inner;
  bool wantedError = false;
  if (!decodeUnderJump(h, request, properties, bitmap, rows, &inner)) {
    // A failure that filled inner, such as a refused pixel limit, is passed on as it is. An empty
    // domain means libpng jumped out, and its message becomes a corrupt-file error.
    wantedError = !inner.domain().empty();
    // Drops a partly decoded bitmap, so the caller never sees half an image after a failure.
    if (bitmap) *bitmap = Bitmap();
    setError(error, wantedError ? inner : corrupt("PNG", io.message[0] ? io.message : "decoding failed"));
    return false;
  }
  return true;
}

namespace {

bool encodeUnderJump(WriteHandles& h, const Bitmap& bitmap, const ImageProperties& properties, bool bilevel,
                     const std::vector<std::uint8_t>& exif, std::vector<std::uint8_t>& line) {
  png_structp png = h.png;
  png_infop info = h.info;
  // Works as in decoding: an error in any call below returns here, and the exif and line vectors
  // belong to the caller so that the jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) return false;
  const int w = bitmap.width(), hgt = bitmap.height();
  int colour = PNG_COLOR_TYPE_GRAY;
  switch (bitmap.format()) {
    case PixelFormat::Gray: colour = PNG_COLOR_TYPE_GRAY; break;
    case PixelFormat::GrayAlpha: colour = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PixelFormat::RGB: colour = PNG_COLOR_TYPE_RGB; break;
    case PixelFormat::RGBA: colour = PNG_COLOR_TYPE_RGB_ALPHA; break;
  }
  const int depth = bilevel ? 1 : bitmap.bitsPerComponent();
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(hgt), depth, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (properties.hasResolution()) {
    // Turns DPI into whole pixels per metre: 300 / 0.0254 is 11811.02, stored as 11811. The cap of
    // 1e7 DPI gives about 394 million, which still fits the 32-bit field.
    auto ppm = [](double dpi) { return png_uint_32(std::lround(std::min(dpi, 1e7) / 0.0254)); };
    png_set_pHYs(png, info, ppm(properties.dpiWidth), ppm(properties.dpiHeight), PNG_RESOLUTION_METER);
  }
  if (!exif.empty())
    png_set_eXIf_1(png, info, png_uint_32(exif.size()), const_cast<png_bytep>(exif.data()));
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);
  // line holds one byte per pixel with the value 0 or 1, and libpng packs eight of them into each
  // byte. Like the byte swap, this is set after the header is written and before the first row.
  if (bilevel) png_set_packing(png);
  for (int y = 0; y < hgt; ++y) {
    const std::uint8_t* src = bitmap.row(y);
    if (bilevel) {
      // In 1-bit gray 1 is white, so 127 becomes black and 128 becomes white.
      for (int x = 0; x < w; ++x) line[std::size_t(x)] = src[x] >= 128 ? 1 : 0;
    } else {
      std::memcpy(line.data(), src, bitmap.rowBytes());
    }
    png_write_row(png, line.data());
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool encodePNG(const Image& image, const WriteOptions& options, foundation::Data& out, Error* error) {
  const Bitmap* bitmap = &image.bitmap;
  std::optional<Bitmap> gray;
  // Colour images ignore the bilevel option and are written with their own format and depth.
  const bool bilevel = options.bilevel && isGray(bitmap->format());
  if (bilevel) {
    // Brings 16-bit or alpha gray to plain 8-bit gray, the one layout the threshold loop reads.
    // The converted bitmap stays alive in gray while bitmap points to it.
    gray = bitmap->converted(PixelFormat::Gray, 8, error);
    if (!gray) return false;
    bitmap = &*gray;
  }
  PngIO io;
  io.out = &out;
  WriteHandles h;
  h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, pngError, pngWarning);
  if (!h.png || !(h.info = png_create_info_struct(h.png))) {
    setError(error, imagingError(kImagingTooLargeError, "Cannot start the PNG encoder"));
    return false;
  }
  png_set_write_fn(h.png, &io, pngWrite, pngFlush);
  const int orientation = image.properties.orientation;
  std::vector<std::uint8_t> exif;
  // Orientation 1 is the default and needs no chunk; values outside 2 to 8 are left out too.
  if (orientation >= 2 && orientation <= 8) exif = buildExif(orientation, 0, 0);
  // Allocated here and not under the jump buffer. It has room for a full stored row and for one
  // byte per pixel, whichever is larger.
  std::vector<std::uint8_t> line(std::max(bitmap->rowBytes(), std::size_t(bitmap->width())));
  if (!encodeUnderJump(h, *bitmap, image.properties, bilevel, exif, line)) {
    setError(error, imagingError(kImagingEncodeError,
                                 std::string("PNG encoding failed: ") + (io.message[0] ? io.message : "error")));
    return false;
  }
  return true;
}

}  // namespace imaging::detail
