// Rendering: cuts the asked-for pixels into strips, has the pool render each
// strip's tile through the recipe, and stores the tile clipped, converted
// and flipped into rows from the top.
#include "imaging/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "foundation/strings.h"
#include "imaging/detail/image_nodes.h"
#include "imaging/detail/thread_pool.h"
#include "imaging/errors.h"

namespace imaging {

using detail::PixelRect;
using detail::Tile;
using foundation::Error;
using foundation::Rect;
using foundation::setError;

namespace {

// Renders below this many pixels stay on the calling thread.
constexpr std::int64_t kParallelPixels = 1 << 18;
// A strip's tile holds about this many pixels (1 MiB of floats), so that the
// per-pixel passes over it stay in cache, unless a resampler asks for more rows.
constexpr std::int64_t kStripPixels = 1 << 16;
constexpr std::int64_t kMaxStripRows = 256;

// Runs the node over `area` strip by strip; `store` receives each finished
// tile (rows by ascending y) on the thread that rendered it.
bool renderStrips(const detail::ImageNode& node, const PixelRect& area, unsigned threads,
                  const std::function<void(const Tile&)>& store, Error* error) {
  if (area.w * area.h < kParallelPixels) threads = 1;
  std::int64_t rows = std::clamp<std::int64_t>(
      std::max<std::int64_t>(node.preferredStripRows(), kStripPixels / std::max<std::int64_t>(area.w, 1)), 1,
      std::min(kMaxStripRows, area.h));
  // Enough strips to keep every thread busy to the end. A pixel comes out the
  // same in a strip of any height, so this choice never changes the result.
  const std::int64_t workers = threads == 0 ? detail::hardwareThreads() : threads;
  if (workers > 1) rows = std::min(rows, std::max<std::int64_t>(8, (area.h + 2 * workers - 1) / (2 * workers)));
  const auto strips = static_cast<std::size_t>((area.h + rows - 1) / rows);
  try {
    detail::parallelFor(strips, threads, [&](std::size_t s) {
      const std::int64_t y0 = area.y + std::int64_t(s) * rows;
      const PixelRect strip{area.x, y0, area.w, std::min(rows, area.maxY() - y0)};
      thread_local detail::TileBuffer buffer;
      buffer.reset(strip);
      node.render(buffer.tile());
      store(buffer.tile());
    });
  } catch (const std::bad_alloc&) {
    setError(error, imagingError(kImagingTooLargeError, "Out of memory rendering the image"));
    return false;
  }
  return true;
}

inline float clip01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Premultiplied values of one pixel, clipped: alpha to [0, 1], colour to [0, alpha].
inline void clipped(const float* p, float* q) {
  const float a = clip01(p[3]);
  for (int c = 0; c < 3; ++c) q[c] = p[c] > 0.0f ? (p[c] < a ? p[c] : a) : 0.0f;
  q[3] = a;
}

template <class T>
void storeRow(const float* src, std::uint8_t* dst, std::int64_t count, BlendMode blend) {
  constexpr float max = sizeof(T) == 1 ? 255.0f : 65535.0f;
  for (std::int64_t i = 0; i < count; ++i, src += 4, dst += 4 * sizeof(T)) {
    float q[4];
    clipped(src, q);
    T out[4];
    if (blend == BlendMode::Copy || q[3] >= 1.0f) {
      for (int c = 0; c < 4; ++c) out[c] = static_cast<T>(q[c] * max + 0.5f);
    } else {
      T old[4];
      std::memcpy(old, dst, sizeof old);
      const float keep = 1.0f - q[3];
      for (int c = 0; c < 4; ++c) out[c] = static_cast<T>(std::min(max, q[c] * max + float(old[c]) * keep) + 0.5f);
    }
    std::memcpy(dst, out, sizeof out);
  }
}

bool checkedArea(const Rect& rect, PixelRect& area, Error* error) {
  area = detail::pixelsTouching(rect);
  if (area.empty() || area.w > Bitmap::kMaxSide || area.h > Bitmap::kMaxSide) {
    setError(error, imagingError(kImagingInvalidArgumentError,
                                 foundation::format("Cannot render the rectangle %@", foundation::toString(rect))));
    return false;
  }
  return true;
}

}  // namespace

bool RenderContext::render(const ExtentImage& image, const Rect& rect, std::uint8_t* pixels, std::size_t bytesPerRow,
                           int bitsPerComponent, Error* error) {
  PixelRect area;
  if (!checkedArea(rect, area, error)) return false;
  if (bitsPerComponent != 8 && bitsPerComponent != 16) {
    setError(error, imagingError(kImagingInvalidArgumentError, "Renders are of 8 or 16 bits per component"));
    return false;
  }
  const std::size_t pixelBytes = std::size_t(bitsPerComponent / 8) * 4;
  if (bytesPerRow == 0) bytesPerRow = pixelBytes * std::size_t(area.w);
  const std::int64_t top = area.maxY() - 1;
  return renderStrips(image.node(), area, options_.threadCount, [&](const Tile& tile) {
    for (std::int64_t y = tile.rect.y; y < tile.rect.maxY(); ++y) {
      std::uint8_t* dst = pixels + std::size_t(top - y) * bytesPerRow;
      if (bitsPerComponent == 8)
        storeRow<std::uint8_t>(tile.row(y), dst, tile.rect.w, BlendMode::Copy);
      else
        storeRow<std::uint16_t>(tile.row(y), dst, tile.rect.w, BlendMode::Copy);
    }
  }, error);
}

bool RenderContext::render(const ExtentImage& image, const Rect& rect, float* pixels, std::size_t floatsPerRow,
                           Error* error) {
  PixelRect area;
  if (!checkedArea(rect, area, error)) return false;
  if (floatsPerRow == 0) floatsPerRow = 4 * std::size_t(area.w);
  const std::int64_t top = area.maxY() - 1;
  return renderStrips(image.node(), area, options_.threadCount, [&](const Tile& tile) {
    for (std::int64_t y = tile.rect.y; y < tile.rect.maxY(); ++y) {
      const float* src = tile.row(y);
      float* dst = pixels + std::size_t(top - y) * floatsPerRow;
      for (std::int64_t i = 0; i < tile.rect.w; ++i) clipped(src + 4 * i, dst + 4 * i);
    }
  }, error);
}

std::optional<Bitmap> RenderContext::createBitmap(const ExtentImage& image, const Rect& rect, int bitsPerComponent,
                                                  Error* error) {
  PixelRect area;
  if (!checkedArea(rect, area, error)) return std::nullopt;
  auto context = BitmapContext::create(int(area.w), int(area.h), bitsPerComponent, 0, error);
  if (!context) return std::nullopt;
  if (!render(image, rect, context->data(), context->bytesPerRow(), bitsPerComponent, error)) return std::nullopt;
  return context->makeImage(error);
}

bool RenderContext::drawImage(const ExtentImage& image, const Rect& inRect, const Rect& fromRect, Error* error) {
  if (!target_) {
    setError(error, imagingError(kImagingInvalidArgumentError, "The render context has no bitmap context"));
    return false;
  }
  const Rect to = inRect.standardized(), from = fromRect.standardized();
  if (to.isEmpty() || from.isEmpty()) {
    setError(error, imagingError(kImagingInvalidArgumentError, "Cannot draw into or from an empty rectangle"));
    return false;
  }
  // fromRect's lower-left corner onto inRect's, scaled to its size.
  const auto place = foundation::AffineTransform::makeTranslation(-from.minX(), -from.minY())
                         .scaledBy(to.width() / from.width(), to.height() / from.height())
                         .translatedBy(to.minX(), to.minY());
  const ExtentImagePtr placed = image.croppedTo(from)->transformedBy(place);
  BitmapContext& target = *target_;
  const PixelRect area =
      detail::pixelsTouching(to).intersection({0, 0, target.width(), target.height()});
  if (area.empty()) return true;
  const std::int64_t height = target.height();
  const BlendMode blend = target.blendMode();
  return renderStrips(placed->node(), area, options_.threadCount, [&](const Tile& tile) {
    for (std::int64_t y = tile.rect.y; y < tile.rect.maxY(); ++y) {
      const std::size_t offset = std::size_t(tile.rect.x) * 4 * std::size_t(target.bitsPerComponent() / 8);
      std::uint8_t* dst = target.row(int(height - 1 - y)) + offset;
      if (target.bitsPerComponent() == 8)
        storeRow<std::uint8_t>(tile.row(y), dst, tile.rect.w, blend);
      else
        storeRow<std::uint16_t>(tile.row(y), dst, tile.rect.w, blend);
    }
  }, error);
}

}  // namespace imaging
