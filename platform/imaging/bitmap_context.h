// A bitmap to draw into: premultiplied RGBA, 8 or 16 bits per component,
// rows stored from the top while drawing coordinates run upwards from the
// lower-left corner. Render contexts draw extent images into it; a snapshot
// turns its pixels into an ordinary (straight-alpha) bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/error.h"
#include "imaging/bitmap.h"

namespace imaging {

// How drawn pixels meet those already there.
enum class BlendMode {
  Normal,  // source over
  Copy,    // the drawn pixels replace what was there, transparent ones included
};

class BitmapContext {
 public:
  // ((bitsPerComponent × width × 4) / 8 + 15) rounded down to a multiple of 16.
  static std::size_t defaultBytesPerRow(int width, int bitsPerComponent);

  // A transparent context; fails (kImagingInvalidArgumentError,
  // kImagingTooLargeError) for a side below 1, a depth other than 8 or 16, a
  // row length below the pixels' bytes or a size above the bitmap limits.
  // bytesPerRow 0: defaultBytesPerRow.
  static std::shared_ptr<BitmapContext> create(int width, int height, int bitsPerComponent,
                                               std::size_t bytesPerRow = 0, foundation::Error* error = nullptr);

  int width() const { return width_; }
  int height() const { return height_; }
  int bitsPerComponent() const { return bits_; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  BlendMode blendMode() const { return blend_; }
  void setBlendMode(BlendMode mode) { blend_ = mode; }

  // Row r of the stored pixels (r = 0 is the top, drawing y = height - 1).
  std::uint8_t* row(int r) { return pixels_.data() + std::size_t(r) * bytesPerRow_; }
  const std::uint8_t* row(int r) const { return pixels_.data() + std::size_t(r) * bytesPerRow_; }
  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }

  // Every pixel transparent.
  void clear();

  // The pixels as a bitmap: RGBA of the context's depth, alpha unpremultiplied.
  std::optional<Bitmap> makeImage(foundation::Error* error = nullptr) const;
  // The same, of the part (x, y, width, height) in top-left coordinates, as
  // cutting it from makeImage() would give; fails for a part outside the context.
  std::optional<Bitmap> makeImage(int x, int y, int width, int height, foundation::Error* error = nullptr) const;

 private:
  BitmapContext() = default;
  int width_ = 0, height_ = 0, bits_ = 8;
  std::size_t bytesPerRow_ = 0;
  BlendMode blend_ = BlendMode::Normal;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace imaging
