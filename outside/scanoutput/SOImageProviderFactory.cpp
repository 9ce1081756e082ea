// Image providers over files and in-memory images.
#include "scanoutput/SOImageProviderFactory.h"

#include "imaging/errors.h"
#include "scanoutput/SOConstants.h"

std::shared_ptr<SOImageProvider> SOImageProviderFactory::providerWithCIImage(imaging::Image image,
                                                                             foundation::Dictionary attributes) {
  if (image.bitmap.empty()) return nullptr;
  return std::make_shared<SOImageProvider>(std::move(image), std::string(), std::move(attributes));
}

std::shared_ptr<SOImageProvider> SOImageProviderFactory::providerWithImageURL(const std::string& path,
                                                                              foundation::Dictionary attributes) {
  if (path.empty()) return nullptr;
  return std::make_shared<SOImageProvider>(std::nullopt, path, std::move(attributes));
}

void SOImageProvider::applyAttributes(imaging::ImageProperties& properties) const {
  const auto& dpi = attributes_.get(kSOImageDPIKey);
  if (dpi.isNumber() && dpi.doubleValue() > 0 && !properties.hasResolution())
    properties.dpiWidth = properties.dpiHeight = dpi.doubleValue();
  const auto& orientation = attributes_.get(kSOImageOrientationKey);
  if (orientation.isNumber() && orientation.integerValue() >= 1 && orientation.integerValue() <= 8)
    properties.orientation = int(orientation.integerValue());
  const auto& useCurrent = attributes_.get(kSOUseCurrentImageOrientationKey);
  if (useCurrent.isBoolean() && !useCurrent.boolValue()) properties.orientation = 1;
}

std::optional<imaging::Image> SOImageProvider::loadImage(foundation::Error* error) const {
  std::optional<imaging::Image> image = image_;
  if (!image) image = imaging::readImage(path_, {}, error);
  if (!image) return std::nullopt;
  applyAttributes(image->properties);
  image->properties.pixelWidth = image->bitmap.width();
  image->properties.pixelHeight = image->bitmap.height();
  return image;
}

std::unique_ptr<imaging::TiffPageReader> SOImageProvider::openRows(foundation::Error* error) const {
  if (image_ || path_.empty()) return nullptr;
  foundation::Error e;
  auto properties = imaging::readImageProperties(path_, 0, &e);
  if (!properties) {
    foundation::setError(error, e);
    return nullptr;
  }
  if (properties->format != imaging::ImageFormat::TIFF) return nullptr;
  auto reader = imaging::TiffPageReader::open(path_, 0, &e);
  if (!reader && e.code() != imaging::kImagingUnsupportedError) foundation::setError(error, e);
  return reader;
}
