// Page rows from TIFF strips, whole decoded files and renders of the editing
// pipeline.
#include "scanoutput/detail/page_rows.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "imaging/render_context.h"
#include "scanoutput/SOImageProviderFactory.h"

namespace scanoutput_detail {

namespace {

// Gives a page's pixels as successive rows from the top, whichever way the provider holds them.
// openPageRows picks the source: a render for a provider holding an image, a TIFF reader where one
// opens, otherwise the whole decoded file. Each source fixes its layout and properties when
// constructed, and each readRows call continues where the last one ended, so a page can be read
// through only once. passThroughJpeg is the way round all this, handing over a file's own bytes.
class TiffRows final : public PageRows {
 public:
  TiffRows(std::unique_ptr<imaging::TiffPageReader> reader, const SOImageProvider& provider)
      : reader_(std::move(reader)) {
    layout_ = reader_->layout();
    properties_ = reader_->properties();
    provider.applyAttributes(properties_);
  }
  bool readRows(std::uint8_t* rows, int count, foundation::Error* error) override {
    return reader_->readRows(rows, count, 0, error);
  }

 private:
  std::unique_ptr<imaging::TiffPageReader> reader_;
};

class BitmapRows final : public PageRows {
 public:
  explicit BitmapRows(imaging::Image image) : image_(std::move(image)) {
    const imaging::Bitmap& b = image_.bitmap;
    // Read from image_, since the parameter has been moved from by now.
    layout_ = {b.width(), b.height(), b.format(), b.bitsPerComponent()};
    properties_ = image_.properties;
  }
  bool readRows(std::uint8_t* rows, int count, foundation::Error*) override {
    const imaging::Bitmap& b = image_.bitmap;
    if (count < 0 || next_ + count > b.height()) return false;
    const std::size_t bytes = layout_.rowBytes();
    // Rows leave packed, rowBytes() apart, while b.row() finds each source row, so the bitmap's
    // own spacing need not match.
    for (int i = 0; i < count; ++i) std::memcpy(rows + std::size_t(i) * bytes, b.row(next_ + i), bytes);
    next_ += count;
    return true;
  }

 private:
  imaging::Image image_;
  int next_ = 0;
};

// Renders the rows asked for, top first, then makes their alpha straight.
class RenderedRows final : public PageRows {
 public:
  RenderedRows(imaging::ExtentImagePtr image, foundation::Rect area, const SOImageProvider& provider)
      : image_(std::move(image)), area_(area) {
    layout_ = {int(area.width()), int(area.height()), imaging::PixelFormat::RGBA, 8};
    properties_.pixelWidth = layout_.width;
    properties_.pixelHeight = layout_.height;
    provider.applyAttributes(properties_);
  }
  // Bands move down the page against an upward y axis: for an area from y 0 to 100, two calls for
  // 16 rows render y 84 to 100, then 68 to 84. The position advances only after a successful
  // render.
  bool readRows(std::uint8_t* rows, int count, foundation::Error* error) override {
    if (count < 0 || next_ + count > layout_.height) return false;
    if (count == 0) return true;
    // Row next_ from the top is the plane's row maxY - 1 - next_.
    const foundation::Rect band(area_.minX(), area_.maxY() - next_ - count, area_.width(), count);
    if (!context_.render(*image_, band, rows, 0, 8, error)) return false;
    std::uint8_t* p = rows;
    for (std::size_t i = 0, n = std::size_t(layout_.width) * std::size_t(count); i < n; ++i, p += 4) {
      const unsigned a = p[3];
      if (a == 255 || a == 0) continue;
      // Divides the alpha out with rounding: colour 64 at alpha 128 gives (64 * 255 + 64) / 128 =
      // 128. The cap keeps a colour above its alpha from wrapping round in 8 bits.
      for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
    next_ += count;
    return true;
  }

 private:
  imaging::ExtentImagePtr image_;
  foundation::Rect area_;
  imaging::RenderContext context_;
  int next_ = 0;
};

}  // namespace

std::unique_ptr<PageRows> openPageRows(const SOImageProvider& provider, foundation::Error* error) {
  if (provider.holdsImage()) {
    imaging::ExtentImagePtr image = provider.makeImage(error);
    if (!image) return nullptr;
    const foundation::Rect area = image->extent().integral();
    // Checked before RenderedRows casts the sides to int.
    if (area.isEmpty() || area.width() > imaging::Bitmap::kMaxSide || area.height() > imaging::Bitmap::kMaxSide) {
      foundation::Dictionary info;
      info.set(foundation::kLocalizedDescriptionKey, std::string("The page has no pixels to save."));
      foundation::setError(error, foundation::Error("QXScanOutputManagerErrorDomain", 2002, std::move(info)));
      return nullptr;
    }
    return std::make_unique<RenderedRows>(std::move(image), area, provider);
  }
  foundation::Error e;
  if (auto reader = provider.openRows(&e)) return std::make_unique<TiffRows>(std::move(reader), provider);
  // No reader and no error domain means only that the file cannot be read by rows, so it is
  // decoded whole; a domain marks a real failure.
  if (!e.domain().empty()) {
    foundation::setError(error, e);
    return nullptr;
  }
  auto image = provider.loadImage(error);
  if (!image) return nullptr;
  return std::make_unique<BitmapRows>(std::move(*image));
}

// Returning nothing is no error: preparePdfPage then encodes the page itself.
std::optional<JpegFile> passThroughJpeg(const SOImageProvider& provider) {
  if (provider.holdsImage() || provider.imagePath().empty()) return std::nullopt;
  auto properties = imaging::readImageProperties(provider.imagePath());
  if (!properties || properties->format != imaging::ImageFormat::JPEG || properties->bitsPerComponent != 8 ||
      (properties->colorModel != imaging::ColorModel::RGB && properties->colorModel != imaging::ColorModel::Gray))
    return std::nullopt;
  std::ifstream in(provider.imagePath(), std::ios::binary);
  if (!in) return std::nullopt;
  JpegFile file;
  file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  file.properties = *properties;
  // Only the properties take the provider's attributes; the bytes stay as they are in the file.
  provider.applyAttributes(file.properties);
  return file;
}

}  // namespace scanoutput_detail
