// Bitmap contexts: allocation with the bitmap limits, and snapshots that
// unpremultiply the stored pixels into straight-alpha bitmaps.
#include "imaging/bitmap_context.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/strings.h"
#include "imaging/errors.h"

namespace imaging {

using foundation::Error;
using foundation::setError;

// Allocates zeroed premultiplied RGBA buffers and copies rectangles of them out as straight-alpha
// bitmaps. A context comes only from create, which checks sides, depth and row length first, so
// makeImage and unpremultiplyRow can rely on them. Both makeImage forms end in one loop that
// converts row by row, because the context's rows may be padded while the bitmap's are packed. The
// default row length rounds up to 16 bytes: 5 pixels at 8 bits need 20 bytes and get 32.
std::size_t BitmapContext::defaultBytesPerRow(int width, int bitsPerComponent) {
  if (width < 1 || bitsPerComponent < 1) return 0;
  return ((std::size_t(bitsPerComponent) * std::size_t(width) * 4) / 8 + 15) / 16 * 16;
}

std::shared_ptr<BitmapContext> BitmapContext::create(int width, int height, int bitsPerComponent,
                                                     std::size_t bytesPerRow, Error* error) {
  if (width < 1 || height < 1 || (bitsPerComponent != 8 && bitsPerComponent != 16)) {
    setError(error, imagingError(kImagingInvalidArgumentError,
                                 foundation::format("Invalid bitmap context %dx%d with %d bits per component", width,
                                                    height, bitsPerComponent)));
    return nullptr;
  }
  if (width > Bitmap::kMaxSide || height > Bitmap::kMaxSide) {
    setError(error, imagingError(kImagingTooLargeError,
                                 foundation::format("Bitmap context of %dx%d pixels is too large", width, height)));
    return nullptr;
  }
  // The side limit above keeps this product small: at most 262144 * 4 * 2 bytes, or 2 MiB a row.
  const std::size_t pixelBytes = std::size_t(width) * 4 * (bitsPerComponent / 8);
  if (bytesPerRow == 0) bytesPerRow = defaultBytesPerRow(width, bitsPerComponent);
  // An odd row length at 16 bits would start every second row in the middle of a sample's
  // alignment. A caller's length need not be a multiple of 16.
  if (bytesPerRow < pixelBytes || (bitsPerComponent == 16 && bytesPerRow % 2 != 0)) {
    setError(error, imagingError(kImagingInvalidArgumentError, "Invalid bitmap context row length"));
    return nullptr;
  }
  // Sides that pass on their own can still fail together: 262144 x 262144 at 8 bits takes 2^38
  // bytes, above the 2^34 limit.
  if (std::uint64_t(bytesPerRow) * std::uint64_t(height) > Bitmap::kMaxBytes) {
    setError(error, imagingError(kImagingTooLargeError,
                                 foundation::format("Bitmap context of %dx%d pixels is too large", width, height)));
    return nullptr;
  }
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<BitmapContext> context(new BitmapContext);
  try {
    context->pixels_.assign(bytesPerRow * std::size_t(height), 0);
  } catch (const std::bad_alloc&) {
    setError(error, imagingError(kImagingTooLargeError, "Out of memory for the bitmap context"));
    return nullptr;
  }
  context->width_ = width;
  context->height_ = height;
  context->bits_ = bitsPerComponent;
  context->bytesPerRow_ = bytesPerRow;
  return context;
}

// Zero bytes are transparent black when premultiplied. Size and blend mode stay as they are.
void BitmapContext::clear() { std::fill(pixels_.begin(), pixels_.end(), 0); }

namespace {

template <class T>
void unpremultiplyRow(const std::uint8_t* src, std::uint8_t* dst, int count) {
  constexpr std::uint32_t max = sizeof(T) == 1 ? 255u : 65535u;
  for (int i = 0; i < count; ++i, src += 4 * sizeof(T), dst += 4 * sizeof(T)) {
    T p[4];
    // Copying through a local array avoids assuming that the byte pointers are aligned for T.
    std::memcpy(p, src, sizeof p);
    const std::uint32_t a = p[3];
    if (a == max) {
      std::memcpy(dst, p, sizeof p);
      continue;
    }
    T q[4] = {0, 0, 0, static_cast<T>(a)};
    // Transparent pixels keep zero colour, which also avoids dividing by zero. Adding a / 2 rounds
    // to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap handles colour above
    // alpha: 200 at alpha 100 would give 510 and becomes 255.
    if (a != 0)
      for (int c = 0; c < 3; ++c)
        q[c] = static_cast<T>(std::min<std::uint64_t>(max, (std::uint64_t(p[c]) * max + a / 2) / a));
    std::memcpy(dst, q, sizeof q);
  }
}

}  // namespace

std::optional<Bitmap> BitmapContext::makeImage(Error* error) const { return makeImage(0, 0, width_, height_, error); }

std::optional<Bitmap> BitmapContext::makeImage(int x, int y, int width, int height, Error* error) const {
  // Subtracting the part's size, already known to be at least 1, cannot overflow, while x + width
  // could.
  if (x < 0 || y < 0 || width < 1 || height < 1 || x > width_ - width || y > height_ - height) {
    setError(error, imagingError(kImagingInvalidArgumentError,
                                 foundation::format("The part (%d, %d, %d, %d) lies outside the %dx%d context", x, y,
                                                    width, height, width_, height_)));
    return std::nullopt;
  }
  auto bitmap = Bitmap::create(width, height, PixelFormat::RGBA, bits_, 0, error);
  if (!bitmap) return std::nullopt;
  const std::size_t offset = std::size_t(x) * 4 * (bits_ / 8);
  for (int r = 0; r < height; ++r) {
    if (bits_ == 8)
      unpremultiplyRow<std::uint8_t>(row(y + r) + offset, bitmap->row(r), width);
    else
      unpremultiplyRow<std::uint16_t>(row(y + r) + offset, bitmap->row(r), width);
  }
  return bitmap;
}

}  // namespace imaging
