// Image providers over files and in-memory images.
#include "scanoutput/SOImageProviderFactory.h"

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

std::optional<imaging::Image> SOImageProvider::loadImage(foundation::Error* error) const {
  std::optional<imaging::Image> image = image_;
  if (!image) image = imaging::readImage(path_, {}, error);
  if (!image) return std::nullopt;
  const auto& dpi = attributes_.get(kSOImageDPIKey);
  if (dpi.isNumber() && dpi.doubleValue() > 0 && !image->properties.hasResolution())
    image->properties.dpiWidth = image->properties.dpiHeight = dpi.doubleValue();
  const auto& orientation = attributes_.get(kSOImageOrientationKey);
  if (orientation.isNumber() && orientation.integerValue() >= 1 && orientation.integerValue() <= 8)
    image->properties.orientation = int(orientation.integerValue());
  const auto& useCurrent = attributes_.get(kSOUseCurrentImageOrientationKey);
  if (useCurrent.isBoolean() && !useCurrent.boolValue()) image->properties.orientation = 1;
  image->properties.pixelWidth = image->bitmap.width();
  image->properties.pixelHeight = image->bitmap.height();
  return image;
}
