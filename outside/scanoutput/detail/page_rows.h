// The rows of one page as the writers take them, whatever the page is: a
// TIFF file read a strip at a time, another file decoded whole, or an image
// of the editing pipeline rendered a band of rows at a time when the save
// reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/error.h"
#include "imaging/image_file.h"
#include "imaging/tiff_stream.h"

class SOImageProvider;

namespace scanoutput_detail {

// Contract.
// - Rows come from the top, in the layout given; rendered pages come as
//   8-bit RGBA with straight alpha, files as they are stored.
// - properties() are those of the file (or of the rendering) with the
//   provider's attributes applied: the orientation is the one to record,
//   never applied to the rows.
// - One thread at a time; rendering a band uses the imaging layer's threads.
class PageRows {
 public:
  virtual ~PageRows() = default;
  const imaging::RowLayout& layout() const { return layout_; }
  const imaging::ImageProperties& properties() const { return properties_; }
  // The next count rows, packed; false when they cannot be had.
  virtual bool readRows(std::uint8_t* rows, int count, foundation::Error* error) = 0;

 protected:
  imaging::RowLayout layout_;
  imaging::ImageProperties properties_;
};

// The rows of the provider's page; nothing (and the error) when the page
// cannot be read or made.
std::unique_ptr<PageRows> openPageRows(const SOImageProvider& provider, foundation::Error* error);

// The file of a provider whose file is a JPEG that can go into a PDF as it
// is (8-bit gray or RGB), with its properties (attributes applied).
struct JpegFile {
  foundation::Data bytes;
  imaging::ImageProperties properties;
};
std::optional<JpegFile> passThroughJpeg(const SOImageProvider& provider);

// Rows handed over in bands of this many, a band's worth of memory at a time.
inline constexpr int kBandRows = 128;

}  // namespace scanoutput_detail
