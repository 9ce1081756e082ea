// A bitmap in memory: gray, gray with alpha, RGB or RGBA, 8 or 16 bits per
// component (16-bit samples in the machine's byte order), straight alpha,
// rows from the top. Every image file is read into and written from one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/error.h"

namespace imaging {

enum class PixelFormat { Gray, GrayAlpha, RGB, RGBA };

int componentCount(PixelFormat format);
bool hasAlpha(PixelFormat format);
bool isGray(PixelFormat format);
// The format with or without an alpha component.
PixelFormat withAlpha(PixelFormat format, bool alpha);

// Converts one row of width pixels from one layout to another, as
// Bitmap::converted does for every row; the rows must not overlap.
void convertRow(const std::uint8_t* in, PixelFormat inFormat, int inBits, std::uint8_t* out, PixelFormat outFormat,
                int outBits, int width);

class Bitmap {
 public:
  // Sides and bytes a bitmap may have; larger requests fail in create().
  static constexpr int kMaxSide = 1 << 18;
  static constexpr std::uint64_t kMaxBytes = std::uint64_t(1) << 34;

  // An empty bitmap (0 x 0).
  Bitmap() = default;
  // A bitmap of zeroed pixels; fails (kImagingInvalidArgumentError or
  // kImagingTooLargeError) for a side below 1, a depth other than 8 or 16,
  // a stride below the row's bytes, or a size above the limits. stride 0
  // means rows packed without padding.
  static std::optional<Bitmap> create(int width, int height, PixelFormat format, int bitsPerComponent = 8,
                                      std::size_t stride = 0, foundation::Error* error = nullptr);

  bool empty() const { return width_ == 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  int bitsPerComponent() const { return bits_; }
  int componentCount() const { return imaging::componentCount(format_); }
  bool hasAlpha() const { return imaging::hasAlpha(format_); }
  int bytesPerPixel() const { return componentCount() * bits_ / 8; }
  std::size_t stride() const { return stride_; }
  // Bytes of one row's pixels (without padding).
  std::size_t rowBytes() const { return std::size_t(width_) * bytesPerPixel(); }

  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }
  std::size_t byteCount() const { return pixels_.size(); }
  std::uint8_t* row(int y) { return pixels_.data() + std::size_t(y) * stride_; }
  const std::uint8_t* row(int y) const { return pixels_.data() + std::size_t(y) * stride_; }

  // One component's value (0-255 or 0-65535). No range checks beyond assert.
  unsigned sample(int x, int y, int component) const;
  void setSample(int x, int y, int component, unsigned value);

  // This bitmap in another layout. Gray from colour is the luma
  // 0.299 R + 0.587 G + 0.114 B; colour from gray repeats it; an added alpha
  // is opaque; a dropped alpha is dropped (no compositing). 16 to 8 bits
  // rounds; 8 to 16 bits multiplies by 257. Fails only when out of memory.
  std::optional<Bitmap> converted(PixelFormat format, int bitsPerComponent,
                                  foundation::Error* error = nullptr) const;
  std::optional<Bitmap> toRGBA8(foundation::Error* error = nullptr) const {
    return converted(PixelFormat::RGBA, 8, error);
  }
  // Gray of the same depth, alpha dropped.
  std::optional<Bitmap> toGray(foundation::Error* error = nullptr) const {
    return converted(PixelFormat::Gray, bits_, error);
  }

  // Same size, layout and pixels (padding ignored).
  bool operator==(const Bitmap& other) const;

 private:
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::Gray;
  int bits_ = 8;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// Width and height after an EXIF orientation is applied: swapped for 5 to 8.
struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};
PixelSize orientedSize(int width, int height, int orientation);

// The pixels turned upright for an EXIF/TIFF orientation (1 to 8, the
// meaning of where row 0 and column 0 of the stored pixels lie; any other
// value is taken as 1). Orientations 5 to 8 swap width and height.
std::optional<Bitmap> applyOrientation(const Bitmap& bitmap, int orientation,
                                       foundation::Error* error = nullptr);

// A smaller bitmap by averaging boxes of source pixels; sides are clamped to
// 1 and to the source's sides. Meant for thumbnails and previews.
std::optional<Bitmap> downscale(const Bitmap& bitmap, int width, int height,
                                foundation::Error* error = nullptr);
// Downscaled, keeping the aspect ratio, so the longer side is at most
// maxPixelSize; a copy when it already fits.
std::optional<Bitmap> downscaleToFit(const Bitmap& bitmap, int maxPixelSize,
                                     foundation::Error* error = nullptr);

}  // namespace imaging
