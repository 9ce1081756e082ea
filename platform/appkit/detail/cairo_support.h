// What the drawing layer hands Cairo: paths, and pixels between our bitmaps
// and image surfaces (premultiplied, 32 bits per pixel, kept once per
// representation), and bitmaps read back from a surface.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>

#include "foundation/error.h"
#include "imaging/bitmap.h"

namespace appkit {
class BezierPath;
}

namespace appkit::detail {

// Appends the path's elements to the context's current path.
void appendPath(cairo_t* cairo, const BezierPath& path);

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// An ARGB32 image surface holding the bitmap's pixels (any layout and depth;
// 16-bit samples are rounded to 8), or nothing when out of memory.
CairoSurface surfaceFromBitmap(const imaging::Bitmap& bitmap);
// The pixels of an ARGB32 or RGB24 image surface as straight-alpha RGBA.
std::optional<imaging::Bitmap> bitmapFromSurface(cairo_surface_t* surface, foundation::Error* error = nullptr);

// The surface of one bitmap, made on first use.
class CairoSurfaceCache {
 public:
  cairo_surface_t* surfaceFor(const imaging::Bitmap& bitmap);

 private:
  CairoSurface surface_;
  bool failed_ = false;
};

}  // namespace appkit::detail
