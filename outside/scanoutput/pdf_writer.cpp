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

// Builds a PDF page by page at a path that is deleted again unless the document is finished.
// preparePdfPage turns a provider into a PdfPage without touching a document: a JPEG file's own
// bytes, a JPEG encoded from bands of rows, or a gray bitmap. addPage then sizes the page and
// draws it upright, so pages stand in the order of the addPage calls. A document needs create, at
// least one addPage, then finish. linkIntoPlace gives a written file its final name.
foundation::Error writeError(const std::string& text) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSOMOutputErrorDomain, kSOMErrorWriteFailed, std::move(info));
}

// Keeps the reader's error as the underlying one, so the cause is not lost behind the general
// message.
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

// The context goes before its surface, and both before the unlink. The null checks matter because
// finish releases them itself.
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
  // The writer owns the state before the status is checked, so the failing return also releases
  // Cairo's objects. Cairo hands back an object in an error state rather than null, and a context
  // made on a failed surface carries that failure.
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
  // The pixels stay in stored order and the JPEG is marked upright; addPage does the turning, from
  // the orientation kept in PdfPage's properties.
  properties.orientation = 1;
  auto encoder = imaging::JpegRowEncoder::create(layout, properties, quality, error);
  if (!encoder) return std::nullopt;
  std::vector<std::uint8_t> band(layout.rowBytes() * kBandRows);
  for (int y = 0; y < layout.height; y += kBandRows) {
    // The last band may be short: if bands had 64 rows, a height of 150 would go in as 64, 64 and
    // 22.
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
  // Taking the file's bytes avoids a second lossy compression, so quality has no effect on such a
  // page.
  if (auto file = passThroughJpeg(provider))
    return PdfPage{std::move(file->bytes), std::nullopt, file->properties.pixelWidth, file->properties.pixelHeight,
                   file->properties};
  foundation::Error e;
  auto rows = openPageRows(provider, &e);
  if (!rows) {
    // An error already in the output domain passes unchanged; others are wrapped as an unreadable
    // page.
    foundation::setError(error, e.domain() == kSOMOutputErrorDomain ? e : unreadable(e));
    return std::nullopt;
  }
  const imaging::RowLayout& layout = rows->layout();
  // The depth is asked of the file itself, as the rows may come in a deeper format than the one
  // stored.
  auto stored = provider.holdsImage() ? std::nullopt : imaging::readImageProperties(provider.imagePath());
  if (stored && stored->bitsPerComponent == 1) {
    // Black-and-white scans keep their sharp edges.
    auto bitmap = imaging::Bitmap::create(layout.width, layout.height, imaging::PixelFormat::Gray, 8, 0, error);
    if (!bitmap) return std::nullopt;
    std::vector<std::uint8_t> row(layout.rowBytes());
    for (int y = 0; y < layout.height; ++y) {
      if (!rows->readRows(row.data(), 1, &e)) {
        foundation::setError(error, unreadable(e));
        return std::nullopt;
      }
      imaging::convertRow(row.data(), layout.format, layout.bitsPerComponent, bitmap->row(y), imaging::PixelFormat::Gray,
                          8, layout.width);
    }
    return PdfPage{{}, std::move(*bitmap), layout.width, layout.height, rows->properties()};
  }
  auto jpeg = encodeJpegPage(*rows, quality, error);
  if (!jpeg) return std::nullopt;
  return PdfPage{std::move(*jpeg), std::nullopt, layout.width, layout.height, rows->properties()};
}

bool PdfDocumentWriter::addPage(PdfPage page, foundation::Error* error) {
  State& s = *state_;
  const int width = page.width, height = page.height;
  const imaging::ImageProperties& properties = page.properties;
  const int orientation = properties.orientation >= 1 && properties.orientation <= 8 ? properties.orientation : 1;
  // Orientations 5 to 8 swap the sides, and with them the resolutions.
  const bool swapped = orientation >= 5;
  // Without a resolution one pixel becomes one point, 1/72 inch.
  double dpiX = properties.dpiWidth > 0 ? properties.dpiWidth : 72;
  double dpiY = properties.dpiHeight > 0 ? properties.dpiHeight : 72;
  double uprightW = width, uprightH = height;
  if (swapped) {
    std::swap(dpiX, dpiY);
    std::swap(uprightW, uprightH);
  }
  // Must precede drawing on the page. Example: 2480 x 3508 pixels at 300 dpi give 595.2 x 841.92
  // points.
  cairo_pdf_surface_set_size(s.pdf, uprightW * 72.0 / dpiX, uprightH * 72.0 / dpiY);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  bool made = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
  if (made && page.bilevel) {
    // The pixels themselves, which Cairo compresses without loss.
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* in = page.bilevel->row(y);
      auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * stride);
      // Repeats the gray in all three colours: 0x80 becomes 0xFF808080.
      for (int x = 0; x < width; ++x) out[x] = 0xFF000000u | (std::uint32_t(in[x]) * 0x010101u);
    }
    cairo_surface_mark_dirty(image);
    page.bilevel.reset();
  } else if (made) {
    auto* data = new foundation::Data(std::move(page.jpeg));
    // Cairo keeps the pointer, not a copy, so the data lives on the heap until Cairo calls
    // freeData.
    made = cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, data->data(), data->size(), freeData, data) ==
           CAIRO_STATUS_SUCCESS;
    // Cairo takes ownership only on success; here freeData will not be called.
    if (!made) delete data;
  }
  if (!made) {
    cairo_surface_destroy(image);
    foundation::setError(error, writeError("The page could not be put into the PDF document."));
    return false;
  }
  cairo_save(s.cr);
  // Applied to a point in reverse order of the calls: orientationMatrix first turns stored pixels
  // upright, then this scale turns upright pixels into points. Hence the swapped resolutions.
  cairo_scale(s.cr, 72.0 / dpiX, 72.0 / dpiY);
  const cairo_matrix_t m = orientationMatrix(orientation, width, height);
  cairo_transform(s.cr, &m);
  cairo_set_source_surface(s.cr, image, 0, 0);
  // No /Interpolate: a reader shows a scan's pixels as they are, as at 1:1.
  cairo_pattern_set_filter(cairo_get_source(s.cr), CAIRO_FILTER_FAST);
  cairo_paint(s.cr);
  cairo_restore(s.cr);
  cairo_show_page(s.cr);
  // Drops only this reference; Cairo holds its own for as long as it needs the image.
  cairo_surface_destroy(image);
  ++s.pages;
  if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS) {
    foundation::setError(error, writeError("The PDF document could not be written."));
    return false;
  }
  return true;
}

// On failure finished stays false, so the destructor removes the file.
bool PdfDocumentWriter::finish(foundation::Error* error) {
  State& s = *state_;
  if (s.pages == 0) {
    foundation::setError(error, writeError("There are no pages to write."));
    return false;
  }
  cairo_destroy(s.cr);
  s.cr = nullptr;
  cairo_surface_finish(s.pdf);
  // Finishing writes out the rest of the document, so write errors can first appear here; the
  // status has to be read before the surface is destroyed.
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

// link fails when path already exists, where rename would replace the file there.
bool linkIntoPlace(const std::string& temporary, const std::string& path, int* errnoOut) {
  int rc = ::link(temporary.c_str(), path.c_str());
  // Saved at once, because unlink may overwrite errno. The caller's value is set only on failure.
  int saved = errno;
  ::unlink(temporary.c_str());
  if (rc != 0 && errnoOut) *errnoOut = saved;
  return rc == 0;
}

}  // namespace scanoutput_detail
