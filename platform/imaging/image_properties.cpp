// Image properties and their dictionary form.
#include "imaging/image_properties.h"

#include <cmath>

#include "foundation/strings.h"

namespace imaging {

// Turns image properties into a dictionary and back, with the format and colour model stored as
// names. Each lookup by name runs the matching enum-to-name function over a list of values and
// compares, so one switch holds the spelling for both directions. Writing leaves out an unknown
// format or resolution. Reading starts from default properties and replaces a field only when its
// entry passes the checks, so a bad entry costs no more than its own field.
const char* formatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::TIFF: return "TIFF";
    case ImageFormat::PNG: return "PNG";
    case ImageFormat::JPEG: return "JPEG";
    case ImageFormat::JPEG2000: return "JPEG2000";
    case ImageFormat::Unknown: break;
  }
  return "";
}

// The match is exact, case included: "tiff" gives Unknown. A format added to the enum must join
// this list as well as the switch, or its stored name reads back as Unknown.
ImageFormat formatFromName(std::string_view name) {
  for (auto f : {ImageFormat::TIFF, ImageFormat::PNG, ImageFormat::JPEG, ImageFormat::JPEG2000})
    if (name == formatName(f)) return f;
  return ImageFormat::Unknown;
}

const char* colorModelName(ColorModel model) {
  switch (model) {
    case ColorModel::Gray: return "Gray";
    case ColorModel::RGB: return "RGB";
    case ColorModel::CMYK: return "CMYK";
    case ColorModel::Lab: return "Lab";
  }
  return "RGB";
}

std::optional<ColorModel> colorModelFromName(std::string_view name) {
  for (auto m : {ColorModel::Gray, ColorModel::RGB, ColorModel::CMYK, ColorModel::Lab})
    if (name == colorModelName(m)) return m;
  return std::nullopt;
}

foundation::Dictionary ImageProperties::dictionaryRepresentation() const {
  foundation::Dictionary d;
  if (format != ImageFormat::Unknown) d.set(kImagePropertyFormat, formatName(format));
  d.set(kImagePropertyPixelWidth, pixelWidth);
  d.set(kImagePropertyPixelHeight, pixelHeight);
  // Each axis is tested on its own, so a resolution known for one direction is still stored.
  if (dpiWidth > 0) d.set(kImagePropertyDPIWidth, dpiWidth);
  if (dpiHeight > 0) d.set(kImagePropertyDPIHeight, dpiHeight);
  d.set(kImagePropertyDepth, bitsPerComponent);
  d.set(kImagePropertyColorModel, colorModelName(colorModel));
  d.set(kImagePropertyHasAlpha, hasAlpha);
  d.set(kImagePropertyOrientation, orientation);
  d.set(kImagePropertyPageCount, pageCount);
  return d;
}

ImageProperties ImageProperties::fromDictionary(const foundation::Dictionary& d) {
  ImageProperties p;
  auto integer = [&](const char* key, int& out, std::int64_t min, std::int64_t max) {
    const foundation::Value* v = d.find(key);
    if (!v || !(v->isInteger() || v->isReal())) return;
    double x = v->doubleValue();
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined. The fraction is then dropped: an orientation of 6.7 reads as 6, while 8.5 is over
    // the maximum and leaves the default.
    if (std::isfinite(x) && x >= double(min) && x <= double(max)) out = static_cast<int>(x);
  };
  auto real = [&](const char* key, double& out) {
    const foundation::Value* v = d.find(key);
    if (!v || !(v->isInteger() || v->isReal())) return;
    double x = v->doubleValue();
    // Zero and negative values are refused, which keeps 0 as the one mark of an unknown
    // resolution.
    if (std::isfinite(x) && x > 0) out = x;
  };
  if (const auto* s = d.get(kImagePropertyFormat).string()) p.format = formatFromName(*s);
  integer(kImagePropertyPixelWidth, p.pixelWidth, 0, Bitmap::kMaxSide);
  integer(kImagePropertyPixelHeight, p.pixelHeight, 0, Bitmap::kMaxSide);
  real(kImagePropertyDPIWidth, p.dpiWidth);
  real(kImagePropertyDPIHeight, p.dpiHeight);
  integer(kImagePropertyDepth, p.bitsPerComponent, 1, 32);
  if (const auto* s = d.get(kImagePropertyColorModel).string())
    if (auto m = colorModelFromName(*s)) p.colorModel = *m;
  if (const auto* v = d.find(kImagePropertyHasAlpha); v && v->isNumber()) p.hasAlpha = v->boolValue();
  integer(kImagePropertyOrientation, p.orientation, 1, 8);
  integer(kImagePropertyPageCount, p.pageCount, 1, 1 << 20);
  return p;
}

}  // namespace imaging
