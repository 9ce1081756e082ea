// What the TIFF decoder, encoder and the streamed page reader and writer
// share: libtiff handles over our own input and output (a ByteSource, a
// growing buffer, or an atomic file being written), the fields that decide a
// page's layout, and the page-at-a-time row conversion both ways.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/property_list.h"
#include "foundation/value.h"
#include "imaging/detail/byte_source.h"
#include "imaging/image_file.h"
#include "imaging/tiff_stream.h"

namespace imaging::detail {

// The client I/O of one libtiff handle: input from a ByteSource, output into
// a growing buffer, or output into a file being written (libtiff reads both
// kinds of output back while linking pages).
struct TiffIO {
  ByteSource* source = nullptr;
  foundation::Data* out = nullptr;
  foundation::AtomicFileWriter* file = nullptr;
  std::uint64_t pos = 0;
  std::string message;
};

struct TiffHandle {
  TIFF* tif = nullptr;
  TiffHandle() = default;
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
};

// libtiff's messages go to io.message (the first error), never to stderr.
TIFF* openTiff(TiffIO& io, const char* mode, tmsize_t maxAlloc);
// A file opened by libtiff itself (for changes in place); io only collects
// the messages.
TIFF* openTiffFile(const std::string& path, const char* mode, TiffIO& io);
foundation::Error tiffFailure(const TiffIO& io, const char* what);
// The largest single allocation libtiff may make while reading a page.
tmsize_t allocationLimit(std::uint64_t maxPixels);

// The fields of one directory that decide how its pixels are laid out.
struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
  int baseComponents = 1;
  bool alpha = false, associatedAlpha = false;
};

Layout readLayout(TIFF* tif);
void fillProperties(TIFF* tif, const Layout& l, int pages, ImageProperties& p);
// Whether the page's samples map straight onto bitmap rows (gray or RGB,
// with or without alpha, 1, 8 or 16 bits, one plane): those pages are read
// row by row; the others go through libtiff's RGBA reader.
bool isDirectLayout(const Layout& l);
// The bitmap layout that a direct page is read into.
RowLayout bitmapLayoutOf(const Layout& l);

// Converts a packed run of stored pixels into bitmap components.
class RowConverter {
 public:
  RowConverter(const Layout& l, int outComponents) : l_(l), out_(outComponents) {}
  // count pixels from in to the row dst, starting at pixel x0.
  void convert(const std::uint8_t* in, int count, std::uint8_t* dst, int x0) const;

 private:
  unsigned get(const std::uint8_t* in, std::size_t index) const;
  Layout l_;
  int out_;
};

// Reads the rows of a direct, stripped page in order, one strip held at a
// time.
class StripReader {
 public:
  bool begin(TIFF* tif, TiffIO& io, const Layout& l, foundation::Error* error);
  // The next count rows into rows (each stride bytes apart).
  bool read(std::uint8_t* rows, std::size_t stride, int count, foundation::Error* error);
  int rowsRead() const { return int(next_); }

 private:
  bool loadStrip(foundation::Error* error);
  TIFF* tif_ = nullptr;
  TiffIO* io_ = nullptr;
  Layout l_;
  RowConverter converter_{Layout{}, 1};
  std::uint32_t rps_ = 1;
  tmsize_t line_ = 0;
  std::vector<std::uint8_t> strip_;
  std::uint32_t stripIndex_ = 0;
  std::uint32_t stripFirst_ = 0, stripRows_ = 0;  // rows held in strip_
  std::uint32_t next_ = 0;
};

// Writes one page of an open TIFF handle row by row: the tags, the conversion
// a compression asks for (JPEG wants 8 bits without alpha, bilevel wants
// 1-bit rows) and the directory. A page may end with fewer rows than it began
// with; it is then that much shorter. Large LZW and Deflate pages are
// compressed several strips at a time on the global queue's threads and
// written in order: the same bytes, in a fraction of the time.
class PageEncoder {
 public:
  // count 0: the number of pages is not known yet.
  bool begin(TIFF* tif, TiffIO& io, const RowLayout& layout, const ImageProperties& properties, std::size_t index,
             std::size_t count, const WriteOptions& options, foundation::Error* error);
  bool writeRow(const std::uint8_t* row, foundation::Error* error);
  int rowsWritten() const { return rows_; }
  bool end(foundation::Error* error);

  struct StripJob;

 private:
  foundation::Error encodeFailure() const;
  bool submitStrip(foundation::Error* error);
  bool writeOldestStrip(foundation::Error* error);
  TIFF* tif_ = nullptr;
  TiffIO* io_ = nullptr;
  RowLayout in_;
  PixelFormat outFormat_ = PixelFormat::Gray;
  int outBits_ = 8;
  bool convert_ = false;
  bool bilevel_ = false;
  bool copyRows_ = true;
  std::vector<std::uint8_t> converted_;
  std::vector<std::uint8_t> line_;
  int rows_ = 0;
  // Strips compressed in parallel: the tags they need, the strip being
  // filled, and those on their way in order.
  bool parallel_ = false;
  std::uint16_t compression_ = 0;
  std::uint32_t rowsPerStrip_ = 0;
  std::vector<std::uint8_t> strip_;
  std::uint32_t stripRows_ = 0;
  std::uint32_t nextStrip_ = 0;
  std::deque<std::shared_ptr<StripJob>> inFlight_;
};

}  // namespace imaging::detail
