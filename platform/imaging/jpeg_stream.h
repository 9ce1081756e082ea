// JPEG data made a few rows at a time, so that a page being rendered or read
// strip by strip never has to be held whole before it is compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/error.h"
#include "foundation/value.h"
#include "imaging/image_properties.h"
#include "imaging/tiff_stream.h"

namespace imaging {

// Contract.
// - Rows of any layout are taken: gray formats are written as 8-bit gray,
//   the others as 8-bit RGB (alpha dropped, 16-bit samples reduced); from
//   quality 0.9 up colour is not subsampled.
// - The properties give the JFIF density and, for orientations 2 to 8, an
//   EXIF orientation, as writeImage writes them.
// - finish() answers the whole file once every row was written; nothing can
//   be written after it. One thread at a time.
class JpegRowEncoder {
 public:
  // quality 0 to 1.
  static std::unique_ptr<JpegRowEncoder> create(const RowLayout& layout, const ImageProperties& properties,
                                                double quality, foundation::Error* error = nullptr);
  ~JpegRowEncoder();

  // count rows, stride bytes apart (0: packed).
  bool writeRows(const std::uint8_t* rows, int count, std::size_t stride = 0, foundation::Error* error = nullptr);
  std::optional<foundation::Data> finish(foundation::Error* error = nullptr);

  struct State;

 private:
  explicit JpegRowEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace imaging
