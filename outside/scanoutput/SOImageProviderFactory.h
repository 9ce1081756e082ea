// Image providers: what the output controller saves, one page each: an
// image file, or an image in memory (an edited rendering), with attributes
// ("ImageDPI", "ImageOrientation", "UseCurrentImageOrientation", ...).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/value.h"
#include "imaging/image_file.h"
#include "imaging/tiff_stream.h"

class SOImageProvider {
 public:
  SOImageProvider(std::optional<imaging::Image> image, std::string path, foundation::Dictionary attributes)
      : image_(std::move(image)), path_(std::move(path)), attributes_(std::move(attributes)) {}

  const std::string& imagePath() const { return path_; }
  bool holdsImage() const { return image_.has_value(); }
  const foundation::Dictionary& attributes() const { return attributes_; }
  // The page with the attributes applied: "ImageDPI" gives the resolution
  // when the image names none; "ImageOrientation" the orientation (unless
  // "UseCurrentImageOrientation" is false, which keeps it upright, 1).
  std::optional<imaging::Image> loadImage(foundation::Error* error = nullptr) const;
  // The page's rows a strip at a time, for a TIFF file the strip reader
  // takes; nothing for an image in memory or a file it leaves to loadImage.
  // A file that cannot be read at all fills the error.
  std::unique_ptr<imaging::TiffPageReader> openRows(foundation::Error* error = nullptr) const;
  // The attributes applied to properties read from the page.
  void applyAttributes(imaging::ImageProperties& properties) const;

 private:
  std::optional<imaging::Image> image_;
  std::string path_;
  foundation::Dictionary attributes_;
};

class SOImageProviderFactory {
 public:
  // The in-memory image stands in for the platform's image-processing image.
  static std::shared_ptr<SOImageProvider> providerWithCIImage(imaging::Image image, foundation::Dictionary attributes);
  static std::shared_ptr<SOImageProvider> providerWithImageURL(const std::string& path, foundation::Dictionary attributes);
};
