// TIFF files written and read a few rows at a time, so that a page never has
// to be held whole: scanned pages go from the scanner into their file as they
// arrive, and the output encoder reads them back strip by strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/error.h"
#include "imaging/bitmap.h"
#include "imaging/image_file.h"
#include "imaging/image_properties.h"

namespace imaging {

// The layout of packed rows handed over: as a Bitmap of that size would keep
// them, without padding.
struct RowLayout {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::RGB;
  int bitsPerComponent = 8;
  std::size_t rowBytes() const { return std::size_t(width) * componentCount(format) * (bitsPerComponent / 8); }
  bool operator==(const RowLayout&) const = default;
};

// Contract.
// - The file appears at its path complete or not at all: pages go to a
//   hidden temporary file beside it, close() puts it in place (refusing to
//   replace a file when options.overwrite is false). A writer destroyed
//   without close() leaves nothing behind.
// - options.format is ignored (always TIFF); compression, bilevel and quality
//   are as for writeImages. With options.durable false the file is not
//   synced to disk (for files that only live until the program has used them).
// - One page at a time: beginPage, writeRows until the page's rows are
//   written, endPage. A page that ends early is stored with the rows written;
//   rows beyond its height are refused.
// - One thread at a time.
class TiffPageWriter {
 public:
  static std::unique_ptr<TiffPageWriter> create(const std::string& path, const WriteOptions& options,
                                                foundation::Error* error = nullptr);
  ~TiffPageWriter();

  // properties give the resolution and orientation; count is the number of
  // pages the file will have (0 when not known).
  bool beginPage(const RowLayout& layout, const ImageProperties& properties, std::size_t index = 0,
                 std::size_t count = 1, foundation::Error* error = nullptr);
  // count rows, stride bytes apart (0: packed).
  bool writeRows(const std::uint8_t* rows, int count, std::size_t stride = 0, foundation::Error* error = nullptr);
  bool endPage(foundation::Error* error = nullptr);
  bool close(foundation::Error* error = nullptr);

 private:
  struct State;
  explicit TiffPageWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Contract.
// - Reads one page of a TIFF file in order, holding one strip at a time.
// - open() refuses (kImagingUnsupportedError) the pages it cannot read in
//   strips: tiled pages, palettes, CMYK, YCbCr, Lab, separate planes, odd
//   depths. readImage reads those whole.
// - Rows come as a Bitmap of layout() would keep them: 1-bit pages as 8-bit
//   gray, associated alpha made straight.
class TiffPageReader {
 public:
  static std::unique_ptr<TiffPageReader> open(const std::string& path, std::size_t page = 0,
                                              foundation::Error* error = nullptr);
  ~TiffPageReader();

  const ImageProperties& properties() const;
  const RowLayout& layout() const;
  // The next count rows (stride bytes apart, 0: packed); false on damaged
  // data or when fewer rows are left.
  bool readRows(std::uint8_t* rows, int count, std::size_t stride = 0, foundation::Error* error = nullptr);

 private:
  struct State;
  explicit TiffPageReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Sets the orientation tag of one page in place (the file is changed, not
// replaced): for page files of our own that only gain what was chosen after
// they were written.
bool setTiffOrientation(const std::string& path, int orientation, std::size_t page = 0,
                        foundation::Error* error = nullptr);

}  // namespace imaging
