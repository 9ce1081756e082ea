// Image providers over files and images of the editing pipeline.
#include "scanoutput/SOImageProviderFactory.h"

#include "imaging/errors.h"
#include "imaging/render_context.h"
#include "scanoutput/SOConstants.h"

// Turns an image file, or an image made on demand, into a page for saving. The factory answers
// null for an empty image, maker or path; otherwise the provider holds a maker or a path, and
// maker_ decides which way its methods go. openRows serves TIFF files strip by strip, while
// loadImage reads or renders the page whole and applies the attributes.
std::shared_ptr<SOImageProvider> SOImageProviderFactory::providerWithCIImage(imaging::ExtentImagePtr image,
                                                                             foundation::Dictionary attributes) {
  if (!image || image->isEmpty()) return nullptr;
  return providerWithCIImage([image](foundation::Error*) { return image; }, std::move(attributes));
}

std::shared_ptr<SOImageProvider> SOImageProviderFactory::providerWithCIImage(SOImageProvider::ImageMaker maker,
                                                                             foundation::Dictionary attributes) {
  if (!maker) return nullptr;
  return std::make_shared<SOImageProvider>(std::move(maker), std::move(attributes));
}

// Only an empty path is refused here; an unreadable file shows up as an error when the page is
// read.
std::shared_ptr<SOImageProvider> SOImageProviderFactory::providerWithImageURL(const std::string& path,
                                                                              foundation::Dictionary attributes) {
  if (path.empty()) return nullptr;
  return std::make_shared<SOImageProvider>(path, std::move(attributes));
}

void SOImageProvider::applyAttributes(imaging::ImageProperties& properties) const {
  const auto& dpi = attributes_.get(kSOImageDPIKey);
  // Fills a gap only: a value of 300 sets both directions when the image names no resolution, and
  // is ignored when it does.
  if (dpi.isNumber() && dpi.doubleValue() > 0 && !properties.hasResolution())
    properties.dpiWidth = properties.dpiHeight = dpi.doubleValue();
  const auto& orientation = attributes_.get(kSOImageOrientationKey);
  if (orientation.isNumber() && orientation.integerValue() >= 1 && orientation.integerValue() <= 8)
    properties.orientation = int(orientation.integerValue());
  // Comes last so that false wins over the orientation set above: with "ImageOrientation" 6 and
  // this false, the result is 1.
  const auto& useCurrent = attributes_.get(kSOUseCurrentImageOrientationKey);
  if (useCurrent.isBoolean() && !useCurrent.boolValue()) properties.orientation = 1;
}

imaging::ExtentImagePtr SOImageProvider::makeImage(foundation::Error* error) const {
  if (!maker_) return nullptr;
  foundation::Error e;
  imaging::ExtentImagePtr image = maker_(&e);
  if (!image || image->isEmpty()) {
    // A maker that fails without giving a reason still leaves the caller an error.
    if (e.domain().empty()) e = imaging::imagingError(imaging::kImagingInvalidArgumentError, "The page has no image");
    foundation::setError(error, e);
    return nullptr;
  }
  return image;
}

std::optional<imaging::Image> SOImageProvider::loadImage(foundation::Error* error) const {
  std::optional<imaging::Image> image;
  if (maker_) {
    imaging::ExtentImagePtr made = makeImage(error);
    if (!made) return std::nullopt;
    imaging::RenderContext context;
    auto bitmap = context.createBitmap(*made, made->extent().integral(), 8, error);
    if (!bitmap) return std::nullopt;
    image.emplace();
    image->bitmap = std::move(*bitmap);
  } else {
    image = imaging::readImage(path_, {}, error);
    if (!image) return std::nullopt;
  }
  applyAttributes(image->properties);
  // The size is taken from the bitmap itself, for a rendered page as for a file.
  image->properties.pixelWidth = image->bitmap.width();
  image->properties.pixelHeight = image->bitmap.height();
  return image;
}

// A null answer has two meanings, told apart by the error: left untouched, the page is one for
// loadImage; filled, the file could not be read. The attributes are not applied here.
std::unique_ptr<imaging::TiffPageReader> SOImageProvider::openRows(foundation::Error* error) const {
  if (maker_ || path_.empty()) return nullptr;
  foundation::Error e;
  auto properties = imaging::readImageProperties(path_, 0, &e);
  if (!properties) {
    foundation::setError(error, e);
    return nullptr;
  }
  if (properties->format != imaging::ImageFormat::TIFF) return nullptr;
  auto reader = imaging::TiffPageReader::open(path_, 0, &e);
  // A TIFF the strip reader does not support is no failure, so the error stays untouched.
  if (!reader && e.code() != imaging::kImagingUnsupportedError) foundation::setError(error, e);
  return reader;
}
