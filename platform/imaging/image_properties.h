// What an image file says about one of its images, without its pixels: pixel
// size, resolution, depth, colour model, alpha, orientation and page count,
// and the dictionary form that property lists store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/value.h"
#include "imaging/bitmap.h"

namespace imaging {

enum class ImageFormat { Unknown, TIFF, PNG, JPEG, JPEG2000 };

// "TIFF", "PNG", "JPEG", "JPEG2000" (the values of kImagePropertyFormat);
// "" for Unknown.
const char* formatName(ImageFormat format);
ImageFormat formatFromName(std::string_view name);

enum class ColorModel { Gray, RGB, CMYK, Lab };

// "Gray", "RGB", "CMYK", "Lab": the colour-model names the page code compares with.
const char* colorModelName(ColorModel model);
std::optional<ColorModel> colorModelFromName(std::string_view name);

// Keys of the dictionary form. They are stored in property lists: never change them.
inline constexpr const char* kImagePropertyFormat = "Format";
inline constexpr const char* kImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kImagePropertyDPIWidth = "DPIWidth";
inline constexpr const char* kImagePropertyDPIHeight = "DPIHeight";
inline constexpr const char* kImagePropertyDepth = "Depth";
inline constexpr const char* kImagePropertyColorModel = "ColorModel";
inline constexpr const char* kImagePropertyHasAlpha = "HasAlpha";
inline constexpr const char* kImagePropertyOrientation = "Orientation";
inline constexpr const char* kImagePropertyPageCount = "PageCount";

struct ImageProperties {
  ImageFormat format = ImageFormat::Unknown;
  int pixelWidth = 0;
  int pixelHeight = 0;
  // Dots per inch; 0 when the file names no resolution.
  double dpiWidth = 0;
  double dpiHeight = 0;
  // Bits per component as stored (1 for bilevel files, whose pixels read as
  // 8-bit gray).
  int bitsPerComponent = 8;
  ColorModel colorModel = ColorModel::RGB;
  bool hasAlpha = false;
  // EXIF/TIFF orientation, 1 to 8.
  int orientation = 1;
  int pageCount = 1;

  bool hasResolution() const { return dpiWidth > 0 && dpiHeight > 0; }
  // Pixel size once the orientation is applied.
  PixelSize orientedSize() const { return imaging::orientedSize(pixelWidth, pixelHeight, orientation); }

  // The keys above; the resolution keys only when known, the format only
  // when known.
  foundation::Dictionary dictionaryRepresentation() const;
  // Reads the keys present with the expected types; missing or unusable
  // entries keep the defaults (an orientation outside 1-8 reads as 1).
  static ImageProperties fromDictionary(const foundation::Dictionary& dictionary);

  bool operator==(const ImageProperties&) const = default;
};

}  // namespace imaging
