// Paths to Cairo, bitmaps to Cairo image surfaces and back.
#include "appkit/detail/cairo_support.h"

#include <cstdint>
#include <cstring>

#include "appkit/bezier_path.h"
#include "appkit/errors.h"

namespace appkit::detail {

// Converts between the application's drawing data and Cairo's: path elements are replayed as Cairo
// calls, and pixels are copied between straight-alpha RGBA bytes and Cairo's premultiplied 32-bit
// words in native byte order. surfaceFromBitmap and bitmapFromSurface are the two directions of
// that pixel conversion, and CairoSurfaceCache keeps one result of the first. Both step through
// Cairo's rows by the stride Cairo reports.
void appendPath(cairo_t* cr, const BezierPath& path) {
  for (const auto& e : path.elements()) {
    switch (e.type) {
      case BezierPath::ElementType::MoveTo:
        cairo_move_to(cr, e.points[0].x, e.points[0].y);
        break;
      case BezierPath::ElementType::LineTo:
        cairo_line_to(cr, e.points[0].x, e.points[0].y);
        break;
      case BezierPath::ElementType::CurveTo:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                       e.points[2].y);
        break;
      case BezierPath::ElementType::ClosePath:
        cairo_close_path(cr);
        break;
    }
  }
}

CairoSurface surfaceFromBitmap(const imaging::Bitmap& bitmap) {
  if (bitmap.empty()) return nullptr;
  std::optional<imaging::Bitmap> converted;
  // Points at the caller's bitmap when it is already 8-bit RGBA, otherwise at converted, which
  // therefore has to live as long as the copy loop.
  const imaging::Bitmap* rgba = &bitmap;
  if (bitmap.format() != imaging::PixelFormat::RGBA || bitmap.bitsPerComponent() != 8) {
    converted = bitmap.toRGBA8();
    if (!converted) return nullptr;
    rgba = &*converted;
  }
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rgba->width(), rgba->height()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo wants a flush before its pixels are touched directly and a mark_dirty after they are
  // written; without the second it may go on using cached contents.
  cairo_surface_flush(surface.get());
  unsigned char* base = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < rgba->height(); ++y) {
    const std::uint8_t* in = rgba->row(y);
    auto* out = reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * stride);
    for (int x = 0; x < rgba->width(); ++x, in += 4) {
      const unsigned a = in[3];
      // Premultiplied, rounded: (c * a + 127) / 255.
      const unsigned r = (in[0] * a + 127) / 255, g = (in[1] * a + 127) / 255, b = (in[2] * a + 127) / 255;
      // Red 200 at alpha 128 is stored as (25600 + 127) / 255 = 100, so pure red of that strength
      // becomes the word 0x80640000.
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

std::optional<imaging::Bitmap> bitmapFromSurface(cairo_surface_t* surface, foundation::Error* error) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    foundation::setError(error, appkitError(kDrawingError, "The drawing has no pixels to read."));
    return std::nullopt;
  }
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    foundation::setError(error, appkitError(kDrawingError, "The drawing's pixel format cannot be read."));
    return std::nullopt;
  }
  auto bitmap = imaging::Bitmap::create(width, height, imaging::PixelFormat::RGBA, 8, 0, error);
  if (!bitmap) return std::nullopt;
  const unsigned char* base = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(base + std::size_t(y) * stride);
    std::uint8_t* out = bitmap->row(y);
    for (int x = 0; x < width; ++x, out += 4) {
      const std::uint32_t p = in[x];
      // The top byte of an RGB24 pixel is unused, so it is not read as alpha and the pixel counts
      // as opaque.
      const unsigned a = format == CAIRO_FORMAT_RGB24 ? 255 : p >> 24;
      unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) / 128 =
      // 199, so a round trip from 200 can lose a level. Alpha 0 would divide by zero, and 255 has
      // nothing to undo.
      if (a != 0 && a != 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      // A stored colour larger than its alpha divides to more than 255, which the cast would wrap
      // round to a dark value.
      out[0] = static_cast<std::uint8_t>(r > 255 ? 255 : r);
      out[1] = static_cast<std::uint8_t>(g > 255 ? 255 : g);
      out[2] = static_cast<std::uint8_t>(b > 255 ? 255 : b);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return bitmap;
}

cairo_surface_t* CairoSurfaceCache::surfaceFor(const imaging::Bitmap& bitmap) {
  // A failure is remembered too, so later calls return null without trying again. Once a surface
  // exists the argument is not looked at, so a cache must stay with one bitmap. The cache owns the
  // surface; callers only borrow it.
  if (!surface_ && !failed_) {
    surface_ = surfaceFromBitmap(bitmap);
    failed_ = !surface_;
  }
  return surface_.get();
}

}  // namespace appkit::detail
