// Writing pages as a PDF document through Cairo, one page at a time: each
// page is held as JPEG data at the document's quality (a JPEG file that can
// go in as it is goes in unchanged), sized by its pixels and resolution, and
// turned upright by the transform it is drawn with.
#pragma once

#include <memory>
#include <string>

#include "foundation/error.h"
#include "scanoutput/detail/page_rows.h"

namespace scanoutput_detail {

// A page ready to go into a document: its image as JPEG data, stored
// pixels' size, and properties (resolution, the orientation to turn it by).
struct PdfPage {
  foundation::Data jpeg;
  // A bilevel page instead, as 8-bit gray: it goes in without loss (Flate).
  std::optional<imaging::Bitmap> bilevel;
  int width = 0, height = 0;
  imaging::ImageProperties properties;
};
// The provider's page compressed at the quality (a JPEG file that can go in
// as it is taken as it is, a bilevel page kept whole for a lossless image);
// callable on any thread.
std::optional<PdfPage> preparePdfPage(const SOImageProvider& provider, double quality, foundation::Error* error);

// Contract.
// - The document is written at `path` as pages are added (the caller gives a
//   temporary name and puts the file in place after finish()). A document
//   destroyed before finish() removes its file.
// - Pages without resolution count as 72 dpi.
// - One thread at a time.
class PdfDocumentWriter {
 public:
  static std::unique_ptr<PdfDocumentWriter> create(const std::string& path, foundation::Error* error);
  ~PdfDocumentWriter();

  // Adds the page; its data goes once the page is written out.
  bool addPage(PdfPage page, foundation::Error* error);
  bool finish(foundation::Error* error);

 private:
  struct State;
  explicit PdfDocumentWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The page's rows compressed as JPEG (no orientation recorded: the PDF
// page turns it). Nothing when the rows cannot be read or compressed.
std::optional<foundation::Data> encodeJpegPage(PageRows& rows, double quality, foundation::Error* error);

// Links a finished temporary file to `path` without replacing an existing
// file, then removes the temporary name. False with EEXIST when path exists.
bool linkIntoPlace(const std::string& temporary, const std::string& path, int* errnoOut);

}  // namespace scanoutput_detail
