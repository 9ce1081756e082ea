// The PDF writer on Cairo: pages go in as JPEG data attached to an image
// surface of their size, which Cairo embeds without reading the surface's
// own (never touched, so never resident) pixels.
#include "scanoutput/detail/pdf_writer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "imaging/jpeg_stream.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOImageProviderFactory.h"

namespace scanoutput_detail {

namespace {

foundation::Error writeError(const std::string& text) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSOMOutputErrorDomain, kSOMErrorWriteFailed, std::move(info));
}

foundation::Error unreadable(const foundation::Error& e) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, "A page could not be read: " + e.localizedDescription());
  return foundation::Error(kSOMOutputErrorDomain, kSOMErrorUnreadableImage, std::move(info),
                           std::make_shared<foundation::Error>(e));
}

// Stored pixels (x right, y down) onto the upright page's pixels, for each
// EXIF orientation of a w x h image.
cairo_matrix_t orientationMatrix(int orientation, double w, double h) {
  cairo_matrix_t m;
  switch (orientation) {
    case 2: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
    case 3: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
    case 4: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
    case 5: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case 6: cairo_matrix_init(&m, 0, 1, -1, 0, h, 0); break;
    case 7: cairo_matrix_init(&m, 0, -1, -1, 0, h, w); break;
    case 8: cairo_matrix_init(&m, 0, -1, 1, 0, 0, w); break;
    default: cairo_matrix_init_identity(&m); break;
  }
  return m;
}

void freeData(void* data) { delete static_cast<foundation::Data*>(data); }

}  // namespace

struct PdfDocumentWriter::State {
  std::string path;
  cairo_surface_t* pdf = nullptr;
  cairo_t* cr = nullptr;
  bool finished = false;
  int pages = 0;
};

PdfDocumentWriter::PdfDocumentWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

PdfDocumentWriter::~PdfDocumentWriter() {
  if (state_->cr) cairo_destroy(state_->cr);
  if (state_->pdf) {
    cairo_surface_finish(state_->pdf);
    cairo_surface_destroy(state_->pdf);
  }
  if (!state_->finished) ::unlink(state_->path.c_str());
}

std::unique_ptr<PdfDocumentWriter> PdfDocumentWriter::create(const std::string& path, foundation::Error* error) {
  auto state = std::make_unique<State>();
  state->path = path;
  state->pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
  state->cr = cairo_create(state->pdf);
  std::unique_ptr<PdfDocumentWriter> writer(new PdfDocumentWriter(std::move(state)));
  if (cairo_status(writer->state_->cr) != CAIRO_STATUS_SUCCESS) {
    foundation::setError(error, writeError("The PDF document could not be written."));
    return nullptr;
  }
  return writer;
}

std::optional<foundation::Data> encodeJpegPage(PageRows& rows, double quality, foundation::Error* error) {
  const imaging::RowLayout& layout = rows.layout();
  imaging::ImageProperties properties = rows.properties();
  properties.orientation = 1;
  auto encoder = imaging::JpegRowEncoder::create(layout, properties, quality, error);
  if (!encoder) return std::nullopt;
  std::vector<std::uint8_t> band(layout.rowBytes() * kBandRows);
  for (int y = 0; y < layout.height; y += kBandRows) {
    const int n = std::min(kBandRows, layout.height - y);
    foundation::Error e;
    if (!rows.readRows(band.data(), n, &e)) {
      foundation::setError(error, unreadable(e));
      return std::nullopt;
    }
    if (!encoder->writeRows(band.data(), n, 0, error)) return std::nullopt;
  }
  return encoder->finish(error);
}

std::optional<PdfPage> preparePdfPage(const SOImageProvider& provider, double quality, foundation::Error* error) {
  if (auto file = passThroughJpeg(provider))
    return PdfPage{std::move(file->bytes), file->properties.pixelWidth, file->properties.pixelHeight, file->properties};
  foundation::Error e;
  auto rows = openPageRows(provider, &e);
  if (!rows) {
    foundation::setError(error, e.domain() == kSOMOutputErrorDomain ? e : unreadable(e));
    return std::nullopt;
  }
  auto jpeg = encodeJpegPage(*rows, quality, error);
  if (!jpeg) return std::nullopt;
  return PdfPage{std::move(*jpeg), rows->layout().width, rows->layout().height, rows->properties()};
}

bool PdfDocumentWriter::addPage(PdfPage page, foundation::Error* error) {
  State& s = *state_;
  const int width = page.width, height = page.height;
  const imaging::ImageProperties& properties = page.properties;
  const int orientation = properties.orientation >= 1 && properties.orientation <= 8 ? properties.orientation : 1;
  // Orientations 5 to 8 swap the sides, and with them the resolutions.
  const bool swapped = orientation >= 5;
  double dpiX = properties.dpiWidth > 0 ? properties.dpiWidth : 72;
  double dpiY = properties.dpiHeight > 0 ? properties.dpiHeight : 72;
  double uprightW = width, uprightH = height;
  if (swapped) {
    std::swap(dpiX, dpiY);
    std::swap(uprightW, uprightH);
  }
  cairo_pdf_surface_set_size(s.pdf, uprightW * 72.0 / dpiX, uprightH * 72.0 / dpiY);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto* data = new foundation::Data(std::move(page.jpeg));
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, data->data(), data->size(), freeData, data) !=
          CAIRO_STATUS_SUCCESS) {
    delete data;
    cairo_surface_destroy(image);
    foundation::setError(error, writeError("The page could not be put into the PDF document."));
    return false;
  }
  cairo_save(s.cr);
  cairo_scale(s.cr, 72.0 / dpiX, 72.0 / dpiY);
  const cairo_matrix_t m = orientationMatrix(orientation, width, height);
  cairo_transform(s.cr, &m);
  cairo_set_source_surface(s.cr, image, 0, 0);
  // No /Interpolate: a reader shows a scan's pixels as they are, as at 1:1.
  cairo_pattern_set_filter(cairo_get_source(s.cr), CAIRO_FILTER_FAST);
  cairo_paint(s.cr);
  cairo_restore(s.cr);
  cairo_show_page(s.cr);
  cairo_surface_destroy(image);
  ++s.pages;
  if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS) {
    foundation::setError(error, writeError("The PDF document could not be written."));
    return false;
  }
  return true;
}

bool PdfDocumentWriter::finish(foundation::Error* error) {
  State& s = *state_;
  if (s.pages == 0) {
    foundation::setError(error, writeError("There are no pages to write."));
    return false;
  }
  cairo_destroy(s.cr);
  s.cr = nullptr;
  cairo_surface_finish(s.pdf);
  const bool ok = cairo_surface_status(s.pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s.pdf);
  s.pdf = nullptr;
  if (!ok) {
    foundation::setError(error, writeError("The PDF document could not be written."));
    return false;
  }
  s.finished = true;
  return true;
}

bool linkIntoPlace(const std::string& temporary, const std::string& path, int* errnoOut) {
  int rc = ::link(temporary.c_str(), path.c_str());
  int saved = errno;
  ::unlink(temporary.c_str());
  if (rc != 0 && errnoOut) *errnoOut = saved;
  return rc == 0;
}

}  // namespace scanoutput_detail
