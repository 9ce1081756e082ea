// The PDF writer on Cairo.
#include "scanoutput/detail/pdf_writer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/strings.h"
#include "scanoutput/SOConstants.h"

namespace scanoutput_detail {

namespace {

foundation::Error writeError(const std::string& text) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSOMOutputErrorDomain, kSOMErrorWriteFailed, std::move(info));
}

// The page as an opaque Cairo image (RGB24 keeps the alpha byte unused).
cairo_surface_t* surfaceFor(const imaging::Bitmap& bitmap) {
  auto rgba = bitmap.toRGBA8();
  if (!rgba) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, rgba->width(), rgba->height());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < rgba->height(); ++y) {
    const std::uint8_t* src = rgba->row(y);
    auto* dst = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < rgba->width(); ++x)
      dst[x] = 0xFF000000u | (std::uint32_t(src[4 * x]) << 16) | (std::uint32_t(src[4 * x + 1]) << 8) | src[4 * x + 2];
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

bool linkIntoPlace(const std::string& temporary, const std::string& path, int* errnoOut) {
  int rc = ::link(temporary.c_str(), path.c_str());
  int saved = errno;
  ::unlink(temporary.c_str());
  if (rc != 0 && errnoOut) *errnoOut = saved;
  return rc == 0;
}

bool writePDF(const std::string& path, std::span<const imaging::Image> pages, foundation::Error* error) {
  if (pages.empty()) {
    foundation::setError(error, writeError("There are no pages to write."));
    return false;
  }
  std::string temporary = path + ".part-" + foundation::newUUIDString();
  cairo_surface_t* pdf = cairo_pdf_surface_create(temporary.c_str(), 612, 792);
  cairo_t* cr = cairo_create(pdf);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  for (const auto& page : pages) {
    if (!ok) break;
    auto upright = imaging::applyOrientation(page.bitmap, page.properties.orientation);
    if (!upright) {
      ok = false;
      break;
    }
    // Orientations 5 to 8 swap the sides, and with them the resolutions.
    bool swapped = page.properties.orientation >= 5 && page.properties.orientation <= 8;
    double dpiX = page.properties.dpiWidth > 0 ? page.properties.dpiWidth : 72;
    double dpiY = page.properties.dpiHeight > 0 ? page.properties.dpiHeight : 72;
    if (swapped) std::swap(dpiX, dpiY);
    double widthPt = upright->width() * 72.0 / dpiX, heightPt = upright->height() * 72.0 / dpiY;
    cairo_pdf_surface_set_size(pdf, widthPt, heightPt);
    cairo_surface_t* image = surfaceFor(*upright);
    if (!image) {
      ok = false;
      break;
    }
    cairo_save(cr);
    cairo_scale(cr, 72.0 / dpiX, 72.0 / dpiY);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
    cairo_surface_destroy(image);
    ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  ok = ok && cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  if (!ok) {
    ::unlink(temporary.c_str());
    foundation::setError(error, writeError("The PDF document could not be written."));
    return false;
  }
  int err = 0;
  if (!linkIntoPlace(temporary, path, &err)) {
    auto e = writeError("The PDF document could not be put in place.");
    e.setUnderlyingError(std::make_shared<foundation::Error>(foundation::Error::posix(err, path)));
    foundation::setError(error, e);
    return false;
  }
  return true;
}

}  // namespace scanoutput_detail
