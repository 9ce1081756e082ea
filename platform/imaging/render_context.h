// Rendering extent images: evaluates just the pixels of the rectangle asked
// for, into a bitmap context or into plain 8-bit, 16-bit or float buffers.
// Large renders are cut into strips of rows shared out over a pool of
// threads; every pixel is computed from its own position alone, so the
// result is the same for any number of threads. Values are clipped here, and
// only here: alpha to [0, 1], colour to [0, alpha]. There is no working colour
// space: stored sample values go through as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/error.h"
#include "foundation/geometry.h"
#include "imaging/bitmap.h"
#include "imaging/bitmap_context.h"
#include "imaging/extent_image.h"

namespace imaging {

struct RenderOptions {
  // Threads a render may use, the caller's included; 0: one per core.
  unsigned threadCount = 0;
};

class RenderContext {
 public:
  // A context that renders into buffers given with each call.
  explicit RenderContext(RenderOptions options = {}) : options_(options) {}
  // A context that draws into `target` (not retained beyond this context's life).
  explicit RenderContext(std::shared_ptr<BitmapContext> target, RenderOptions options = {})
      : options_(options), target_(std::move(target)) {}

  const std::shared_ptr<BitmapContext>& target() const { return target_; }
  const RenderOptions& options() const { return options_; }

  // Draws the part fromRect of the image into inRect of the target (drawing
  // coordinates, y upwards), scaled when the two sizes differ, blended by the
  // target's blend mode. Pixels of the target outside inRect stay as they
  // are. False without a target, for empty rectangles or when out of memory.
  bool drawImage(const ExtentImage& image, const foundation::Rect& inRect, const foundation::Rect& fromRect,
                 foundation::Error* error = nullptr);

  // The whole pixels covering rect (its integral rectangle), rows from the
  // top, premultiplied RGBA: bytes of 8 or 16 bits (machine order) per
  // component, or floats. bytesPerRow / floatsPerRow of 0 packs the rows.
  bool render(const ExtentImage& image, const foundation::Rect& rect, std::uint8_t* pixels, std::size_t bytesPerRow,
              int bitsPerComponent, foundation::Error* error = nullptr);
  bool render(const ExtentImage& image, const foundation::Rect& rect, float* pixels, std::size_t floatsPerRow,
              foundation::Error* error = nullptr);
  // Those pixels as a straight-alpha RGBA bitmap of 8 or 16 bits.
  std::optional<Bitmap> createBitmap(const ExtentImage& image, const foundation::Rect& rect, int bitsPerComponent = 8,
                                     foundation::Error* error = nullptr);

 private:
  RenderOptions options_;
  std::shared_ptr<BitmapContext> target_;
};

}  // namespace imaging
