// Bitmaps: allocation with limits, layout conversion, orientation and the
// box-filter downscale.
#include "imaging/bitmap.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "foundation/strings.h"
#include "imaging/errors.h"

namespace imaging {

// Creates bitmaps and derives new ones from them by changing layout, turning them upright or
// averaging them down. Every derived bitmap is allocated through Bitmap::create, so the size
// limits and the zero fill are kept in one place, and the source is left unchanged. Failures come
// back as an empty optional with the error set. Rows are reached through row(y), because a stride
// may include padding, and 16-bit samples go through memcpy, because a row need not be aligned for
// them. Samples are interleaved, with alpha last.
int componentCount(PixelFormat format) {
  switch (format) {
    case PixelFormat::Gray: return 1;
    case PixelFormat::GrayAlpha: return 2;
    case PixelFormat::RGB: return 3;
    case PixelFormat::RGBA: return 4;
  }
  return 1;
}

bool hasAlpha(PixelFormat format) { return format == PixelFormat::GrayAlpha || format == PixelFormat::RGBA; }
bool isGray(PixelFormat format) { return format == PixelFormat::Gray || format == PixelFormat::GrayAlpha; }

// Keeps gray gray and colour colour; only the alpha component is added or dropped.
PixelFormat withAlpha(PixelFormat format, bool alpha) {
  if (isGray(format)) return alpha ? PixelFormat::GrayAlpha : PixelFormat::Gray;
  return alpha ? PixelFormat::RGBA : PixelFormat::RGB;
}

// A stride of 0 asks for packed rows. Any other stride must hold a whole row and may add at most
// 4096 bytes of padding: 10 RGB pixels at 16 bits take 60 bytes, so 60 to 4156 is accepted.
std::optional<Bitmap> Bitmap::create(int width, int height, PixelFormat format, int bitsPerComponent,
                                     std::size_t stride, foundation::Error* error) {
  if (width < 1 || height < 1 || (bitsPerComponent != 8 && bitsPerComponent != 16)) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError,
                                             foundation::format("Invalid bitmap %dx%d with %d bits per component",
                                                                width, height, bitsPerComponent)));
    return std::nullopt;
  }
  if (width > kMaxSide || height > kMaxSide) {
    foundation::setError(error, imagingError(kImagingTooLargeError,
                                             foundation::format("Bitmap of %dx%d pixels is too large", width, height)));
    return std::nullopt;
  }
  // The qualified name is needed because the member componentCount() would hide the free function
  // here.
  std::size_t rowBytes = std::size_t(width) * imaging::componentCount(format) * (bitsPerComponent / 8);
  if (stride == 0) stride = rowBytes;
  if (stride < rowBytes || stride > rowBytes + 4096) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError, "Invalid bitmap row stride"));
    return std::nullopt;
  }
  // Multiplied in 64 bits and checked before allocating, since two sides within kMaxSide can still
  // give too many bytes together.
  std::uint64_t bytes = std::uint64_t(stride) * std::uint64_t(height);
  if (bytes > kMaxBytes) {
    foundation::setError(error, imagingError(kImagingTooLargeError,
                                             foundation::format("Bitmap of %dx%d pixels is too large", width, height)));
    return std::nullopt;
  }
  Bitmap b;
  try {
    // The pixels start at zero, padding included. Running out of memory is reported like any other
    // failure instead of being thrown.
    b.pixels_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    foundation::setError(error, imagingError(kImagingTooLargeError, "Out of memory for the bitmap"));
    return std::nullopt;
  }
  b.width_ = width;
  b.height_ = height;
  b.format_ = format;
  b.bits_ = bitsPerComponent;
  b.stride_ = stride;
  return b;
}

// Coordinates are checked by assertions only, so the caller must keep them in range in builds
// without them. The result is the raw sample, 0 to 255 or 0 to 65535 by depth.
unsigned Bitmap::sample(int x, int y, int component) const {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_ && component >= 0 && component < componentCount());
  std::size_t index = std::size_t(x) * componentCount() + component;
  if (bits_ == 8) return row(y)[index];
  std::uint16_t v;
  std::memcpy(&v, row(y) + index * 2, 2);
  return v;
}

// The value is cut to the sample's width, not clamped: 256 stored in an 8-bit bitmap becomes 0.
void Bitmap::setSample(int x, int y, int component, unsigned value) {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_ && component >= 0 && component < componentCount());
  std::size_t index = std::size_t(x) * componentCount() + component;
  if (bits_ == 8) {
    row(y)[index] = static_cast<std::uint8_t>(value);
  } else {
    auto v = static_cast<std::uint16_t>(value);
    std::memcpy(row(y) + index * 2, &v, 2);
  }
}

// Compares row by row over rowBytes, so bitmaps with different strides or padding are equal when
// their pixels are.
bool Bitmap::operator==(const Bitmap& other) const {
  if (width_ != other.width_ || height_ != other.height_ || format_ != other.format_ || bits_ != other.bits_)
    return false;
  for (int y = 0; y < height_; ++y)
    if (std::memcmp(row(y), other.row(y), rowBytes()) != 0) return false;
  return true;
}

namespace {

template <class In, class Out>
Out scaleSample(In v) {
  if constexpr (sizeof(In) == sizeof(Out)) {
    return static_cast<Out>(v);
  } else if constexpr (sizeof(In) == 1) {
    // Multiplying by 257 repeats the byte in both halves, so the ends map exactly: 0 stays 0, 128
    // becomes 32896 and 255 becomes 65535.
    return static_cast<Out>(v * 257u);
  } else {
    // Adding half the divisor rounds to nearest: 32768 gives 8388607 / 65535 = 128. The largest
    // product still fits in 32 bits.
    return static_cast<Out>((v * 255u + 32767u) / 65535u);
  }
}

// Samples are loaded and stored through memcpy, so 16-bit rows need not be
// aligned.
template <class T>
T load(const std::uint8_t* row, std::size_t index) {
  T v;
  std::memcpy(&v, row + index * sizeof(T), sizeof(T));
  return v;
}
template <class T>
void store(std::uint8_t* row, std::size_t index, T v) {
  std::memcpy(row + index * sizeof(T), &v, sizeof(T));
}

// Colour is handled first, as a plain copy, gray to three channels, or three channels to gray;
// alpha follows separately. p and q are the indexes of the pixel's first sample in each row,
// counted in samples, not bytes.
template <class In, class Out>
void convertRowAs(const std::uint8_t* in, PixelFormat inFormat, std::uint8_t* out, PixelFormat outFormat, int width) {
  const int inN = componentCount(inFormat), outN = componentCount(outFormat);
  const bool inGray = isGray(inFormat), outGray = isGray(outFormat);
  const bool inAlpha = hasAlpha(inFormat), outAlpha = hasAlpha(outFormat);
  const Out outMax = static_cast<Out>(sizeof(Out) == 1 ? 255u : 65535u);
  for (int x = 0; x < width; ++x) {
    const std::size_t p = std::size_t(x) * inN, q = std::size_t(x) * outN;
    if (inGray == outGray) {
      int colour = inGray ? 1 : 3;
      for (int c = 0; c < colour; ++c) store<Out>(out, q + c, scaleSample<In, Out>(load<In>(in, p + c)));
    } else if (inGray) {
      Out g = scaleSample<In, Out>(load<In>(in, p));
      for (int c = 0; c < 3; ++c) store<Out>(out, q + c, g);
    } else {
      // Integer luma with weights summing to 1000.
      std::uint64_t l = (std::uint64_t(load<In>(in, p)) * 299 + std::uint64_t(load<In>(in, p + 1)) * 587 +
                         std::uint64_t(load<In>(in, p + 2)) * 114 + 500) / 1000;
      // The luma is taken at the input depth and scaled afterwards, so 16-bit input keeps its
      // precision until the last step. Pure 8-bit red gives (255 * 299 + 500) / 1000 = 76.
      store<Out>(out, q, scaleSample<In, Out>(static_cast<In>(l)));
    }
    // Alpha added to an opaque format is full. Alpha that is dropped is just left out; the colours
    // are not blended with a background.
    if (outAlpha) store<Out>(out, q + outN - 1, inAlpha ? scaleSample<In, Out>(load<In>(in, p + inN - 1)) : outMax);
  }
}

}  // namespace

// Both depths must be 8 or 16, since anything other than 8 is read as 16. The two rows must not
// overlap.
void convertRow(const std::uint8_t* in, PixelFormat inFormat, int inBits, std::uint8_t* out, PixelFormat outFormat,
                int outBits, int width) {
  if (inFormat == outFormat && inBits == outBits) {
    std::memcpy(out, in, std::size_t(width) * componentCount(inFormat) * (inBits / 8));
    return;
  }
  if (inBits == 8 && outBits == 8) convertRowAs<std::uint8_t, std::uint8_t>(in, inFormat, out, outFormat, width);
  else if (inBits == 8) convertRowAs<std::uint8_t, std::uint16_t>(in, inFormat, out, outFormat, width);
  else if (outBits == 8) convertRowAs<std::uint16_t, std::uint8_t>(in, inFormat, out, outFormat, width);
  else convertRowAs<std::uint16_t, std::uint16_t>(in, inFormat, out, outFormat, width);
}

std::optional<Bitmap> Bitmap::converted(PixelFormat format, int bitsPerComponent, foundation::Error* error) const {
  if (empty()) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError, "Cannot convert an empty bitmap"));
    return std::nullopt;
  }
  auto dst = create(width_, height_, format, bitsPerComponent, 0, error);
  if (!dst) return std::nullopt;
  for (int y = 0; y < height_; ++y) convertRow(row(y), format_, bits_, dst->row(y), format, bitsPerComponent, width_);
  return dst;
}

// Orientations 5 to 8 swap the axes, so width and height change places.
PixelSize orientedSize(int width, int height, int orientation) {
  if (orientation >= 5 && orientation <= 8) return {height, width};
  return {width, height};
}

// Walks the upright result and fetches each pixel from where it is stored, so every destination
// pixel is written exactly once. An orientation outside 1 to 8 counts as 1 and gives a plain copy.
std::optional<Bitmap> applyOrientation(const Bitmap& bitmap, int orientation, foundation::Error* error) {
  if (bitmap.empty()) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError, "Cannot orient an empty bitmap"));
    return std::nullopt;
  }
  if (orientation < 1 || orientation > 8) orientation = 1;
  const int w = bitmap.width(), h = bitmap.height();
  PixelSize size = orientedSize(w, h, orientation);
  auto dst = Bitmap::create(size.width, size.height, bitmap.format(), bitmap.bitsPerComponent(), 0, error);
  if (!dst) return std::nullopt;
  const std::size_t bpp = bitmap.bytesPerPixel();
  // For each upright pixel (x, y), the stored pixel (sx, sy) it shows.
  for (int y = 0; y < size.height; ++y) {
    std::uint8_t* out = dst->row(y);
    for (int x = 0; x < size.width; ++x) {
      int sx = x, sy = y;
      // For a stored 4 x 3 bitmap with orientation 6 the result is 3 x 4: its top-left pixel comes
      // from stored (0, 2), the bottom-left corner, and its top-right pixel from stored (0, 0).
      switch (orientation) {
        case 2: sx = w - 1 - x; sy = y; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sx = x; sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      // Moves whole pixels as bytes, so one loop serves every format and depth.
      std::memcpy(out + std::size_t(x) * bpp, bitmap.row(sy) + std::size_t(sx) * bpp, bpp);
    }
  }
  return dst;
}

namespace {

// Averages, for each destination pixel, the block of source pixels it covers. The destination must
// be no larger than the source on either side; otherwise a block could be empty and the division
// below would be by zero.
template <class T>
void boxRows(const Bitmap& src, Bitmap& dst) {
  const int n = src.componentCount();
  const int sw = src.width(), sh = src.height(), dw = dst.width(), dh = dst.height();
  // 64-bit sums, because more than 65537 full-scale 16-bit samples would overflow 32 bits.
  std::vector<std::uint64_t> sums(std::size_t(dw) * n);
  std::vector<std::uint32_t> counts(dw);
  std::vector<int> x0(dw + 1);
  // Box x runs from x0[x] up to but not including x0[x + 1], so the boxes meet without gaps or
  // overlaps. Reducing 10 columns to 4 gives the edges 0, 2, 5, 7, 10, with widths 2, 3, 2, 3.
  for (int x = 0; x <= dw; ++x) x0[x] = static_cast<int>(std::int64_t(x) * sw / dw);
  std::vector<T> in(std::size_t(sw) * n), out(std::size_t(dw) * n);
  for (int y = 0; y < dh; ++y) {
    // Rows are split the same way; the last band ends at sh, so no source row is left out.
    int ya = static_cast<int>(std::int64_t(y) * sh / dh), yb = static_cast<int>(std::int64_t(y + 1) * sh / dh);
    std::fill(sums.begin(), sums.end(), 0);
    for (int sy = ya; sy < yb; ++sy) {
      std::memcpy(in.data(), src.row(sy), src.rowBytes());
      for (int x = 0; x < dw; ++x) {
        std::uint64_t* s = &sums[std::size_t(x) * n];
        for (int sx = x0[x]; sx < x0[x + 1]; ++sx)
          for (int c = 0; c < n; ++c) s[c] += in[std::size_t(sx) * n + c];
      }
    }
    for (int x = 0; x < dw; ++x) {
      // Boxes differ in size, so each has its own count. Half of it is added to round to nearest:
      // samples 10 and 11 give (21 + 1) / 2 = 11.
      std::uint64_t count = std::uint64_t(x0[x + 1] - x0[x]) * (yb - ya);
      for (int c = 0; c < n; ++c)
        out[std::size_t(x) * n + c] = static_cast<T>((sums[std::size_t(x) * n + c] + count / 2) / count);
    }
    std::memcpy(dst.row(y), out.data(), dst.rowBytes());
  }
}

}  // namespace

std::optional<Bitmap> downscale(const Bitmap& bitmap, int width, int height, foundation::Error* error) {
  if (bitmap.empty()) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError, "Cannot scale an empty bitmap"));
    return std::nullopt;
  }
  // The clamp means this never enlarges, and it gives boxRows the non-empty boxes it needs.
  width = std::clamp(width, 1, bitmap.width());
  height = std::clamp(height, 1, bitmap.height());
  auto dst = Bitmap::create(width, height, bitmap.format(), bitmap.bitsPerComponent(), 0, error);
  if (!dst) return std::nullopt;
  // Bitmap::create catches its own allocation failure; this one is for the work buffers of
  // boxRows.
  try {
    if (bitmap.bitsPerComponent() == 8) boxRows<std::uint8_t>(bitmap, *dst);
    else boxRows<std::uint16_t>(bitmap, *dst);
  } catch (const std::bad_alloc&) {
    foundation::setError(error, imagingError(kImagingTooLargeError, "Out of memory scaling the bitmap"));
    return std::nullopt;
  }
  return dst;
}

std::optional<Bitmap> downscaleToFit(const Bitmap& bitmap, int maxPixelSize, foundation::Error* error) {
  if (bitmap.empty() || maxPixelSize < 1) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError, "Invalid bitmap or size to fit"));
    return std::nullopt;
  }
  int longer = std::max(bitmap.width(), bitmap.height());
  // A bitmap that already fits is returned as a copy at its own size.
  if (longer <= maxPixelSize) return bitmap;
  double f = double(maxPixelSize) / longer;
  // Both sides share one factor to keep the proportions, so 4000 x 1000 fitted to 256 gives 256 x
  // 64. A very thin bitmap would round to nothing: 3000 x 2 fitted to 100 gives a height of 0,
  // raised to 1.
  int w = std::max(1, static_cast<int>(bitmap.width() * f + 0.5));
  int h = std::max(1, static_cast<int>(bitmap.height() * f + 0.5));
  // Caps both sides at the requested size, whatever the floating-point rounding did.
  return downscale(bitmap, std::min(w, maxPixelSize), std::min(h, maxPixelSize), error);
}

}  // namespace imaging
