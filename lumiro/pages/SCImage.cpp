// Page images: the editing operations, each making a new image from the
// receiver's extent image and a changed copy of its properties, and the
// file-backed image that decodes its file on first use.
#include "lumiro/pages/SCImage.h"

#include <cmath>

#include "foundation/bookmark.h"
#include "foundation/strings.h"
#include "imaging/filter.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCGeometricUtility.h"
#include "lumiro/pages/SCImageConverter.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCMColorAdjustFilters.h"
#include "lumiro/pages/SSLog.h"

using foundation::Rect;
using foundation::Size;
using imaging::ExtentImage;
using imaging::ExtentImagePtr;

namespace {

// Edits pixels and metadata together, so that a new image's properties describe the pixels it
// carries. An operation reads both through the virtual CIImageRepresentation() and properties(),
// which is how a file-backed image comes to decode its file in the middle of an edit, and passes
// the results to initWithImage. An edit with nothing to do, or with no pixels to work on, hands
// back the receiver through self(), so a result may be the same object as its source. Colour edits
// share one stateful filter chain per image, which is reset before each use.
constexpr double kPi = 3.141592653589793;

bool near(double a, double b) { return std::fabs(a - b) < kSCGeometricTolerance; }
double ceilSingle(double v) { return static_cast<double>(std::ceil(static_cast<float>(v))); }

// Security-scoped access for the time of a preview.
class ScopedAccess {
 public:
  // started_ is initialised from path_, not from the moved-from parameter, so path_ has to stay
  // declared before started_.
  explicit ScopedAccess(std::string path)
      : path_(std::move(path)), started_(foundation::startAccessingSecurityScopedResource(path_)) {}
  // Stops only an access that did start, which keeps the start and stop calls balanced.
  ~ScopedAccess() {
    if (started_) foundation::stopAccessingSecurityScopedResource(path_);
  }
  // A copy would stop the same access a second time.
  ScopedAccess(const ScopedAccess&) = delete;
  ScopedAccess& operator=(const ScopedAccess&) = delete;

 private:
  std::string path_;
  bool started_;
};

}  // namespace

SCImage::SCImage(ExtentImagePtr image, std::shared_ptr<SCImageProperties> properties)
    : image_(std::move(image)), properties_(std::move(properties)) {}

std::shared_ptr<SCImage> SCImage::initWithImage(ExtentImagePtr image, std::shared_ptr<SCImageProperties> properties) {
  if (!image || !properties) return nullptr;
  return std::make_shared<SCImage>(std::move(image), std::move(properties));
}

std::shared_ptr<SCImage> SCImage::imageWithURL(const std::optional<foundation::Url>& url) {
  return SCFileBackedImage::initWithURL(url);
}

// The operations are const but return a non-const pointer, hence the const_cast. The image must
// already be owned by a shared_ptr, so this cannot be used from a constructor or on a stack
// object.
std::shared_ptr<SCImage> SCImage::self() const {
  return std::static_pointer_cast<SCImage>(const_cast<SCImage*>(this)->shared_from_this());
}

const std::shared_ptr<SCMColorAdjustFilters>& SCImage::colorAdjustmentFilters() const {
  // URL() is virtual: a file-backed image passes its file here, an image made in memory passes no
  // URL.
  if (!filters_) filters_ = SCMColorAdjustFilters::initWithContentsOfURL(URL());
  return filters_;
}

std::shared_ptr<SCImage> SCImage::previewImageWithURL(const std::optional<foundation::Url>& url, Size maxSize) {
  // Written as !(x > 0) so that a NaN side is refused along with zero and negative ones.
  if (!url || !(maxSize.width > 0) || !(maxSize.height > 0)) return nullptr;
  const std::string path = url->path();
  // Held until the function returns, because both the metadata and the pixels are read from the
  // file below.
  ScopedAccess access(path);
  auto fileProperties = SCImageProperties::initWithFilePath(url);
  foundation::Dictionary dictionary = fileProperties->imageProperties();
  // The limit applies to the upright picture, so the stored size is oriented before it is compared
  // with maxSize.
  const Size oriented = fileProperties->sizeRespectingOrientation();
  const Size target = SCGeometricUtility::downscaledSize(oriented, maxSize);
  imaging::ReadOptions options;
  // A file larger than the preview is decoded at about the preview's size
  // (JPEG and JPEG 2000 decode at a reduced scale on the way).
  if (!SCGeometricUtility::CGSize(target, oriented))
    options.maxPixelSize = static_cast<int>(std::ceil(static_cast<float>(std::max(target.width, target.height))));
  auto decoded = imaging::readImage(path, options);
  if (!decoded) return nullptr;
  const Size decodedSize{double(decoded->bitmap.width()), double(decoded->bitmap.height())};
  SSLog(7, "Preview image size: %@", foundation::toString(decodedSize));
  // The metadata still states the file's full size. It is replaced with the decoded size before
  // the orientation step, which swaps these values: pixels decoded at 400x300 with orientation 6
  // end up as 300x400 with orientation 1.
  dictionary.set(kSCImagePropertyPixelWidthKey, decodedSize.width);
  dictionary.set(kSCImagePropertyPixelHeightKey, decodedSize.height);
  auto properties = SCImageProperties::initWithPropertyListRepresentation(dictionary);
  auto upright = imageByApplyingOrientationToImage(ExtentImage::withBitmap(std::move(decoded->bitmap)), *properties);
  return initWithImage(std::move(upright), std::move(properties));
}

Size SCImage::sizeByApplyingImageOrientation(std::int64_t orientation, Size size) {
  if (SCGeometricUtility::isObjectRotatedWithOrientation(static_cast<int>(orientation)))
    return {size.height, size.width};
  return size;
}

// The transform is built from the image's real extent, while the new pixel size comes from the
// size the properties state. Orientation is set to 1 last, so a second call with the same
// properties does not turn the image again. Callers pass properties that no other image holds.
ExtentImagePtr SCImage::imageByApplyingOrientationToImage(const ExtentImagePtr& image, SCImageProperties& properties) {
  if (!image) return nullptr;
  const std::int64_t orientation = properties.orientation();
  const Size extent = image->extent().size;
  ExtentImagePtr upright = image->transformedBy(
      SCGeometricUtility::transformWithSize(extent, static_cast<int>(orientation)));
  const Size pixels = sizeByApplyingImageOrientation(orientation, {properties.pixelWidth(), properties.pixelHeight()});
  properties.setPixelWidth(pixels.width);
  properties.setPixelHeight(pixels.height);
  properties.setOrientation(1);
  return upright;
}

// True means the sizes do not match. A difference of exactly 1 still counts as a match: 99 against
// 100 gives false, 98 against 100 gives true.
bool SCImage::croppedImageSize(Size croppedSize, Size cropRectSize) {
  return std::fabs(croppedSize.width - cropRectSize.width) > 1 || std::fabs(croppedSize.height - cropRectSize.height) > 1;
}

std::shared_ptr<SCImage> SCImage::imageWithAppliedOrientation() const {
  auto current = properties();
  if (!current || current->orientation() == 1) return self();
  ExtentImagePtr image = CIImageRepresentation();
  if (!image) {
    SSLog(7, "No pixels to turn upright in %@", URL() ? URL()->absoluteString() : std::string("an image"));
    return self();
  }
  // The receiver keeps using its own properties, and the next call changes what it is given, so it
  // must work on a copy.
  auto properties = current->copy();
  auto upright = imageByApplyingOrientationToImage(image, *properties);
  return initWithImage(std::move(upright), std::move(properties));
}

std::shared_ptr<SCImage> SCImage::imageByApplyingColorAdjustments(
    const std::shared_ptr<SCImageProcessingAttributes>& settings) const {
  if (!settings || !settings->isModified()) return self();
  ExtentImagePtr image = CIImageRepresentation();
  auto current = properties();
  if (!image || !current) return self();
  return initWithImage(imageByApplyingColorAdjustmentSettings(settings, image),
                       current->propertiesByApplyingColorAdjustments(settings));
}

ExtentImagePtr SCImage::imageByApplyingColorAdjustmentSettings(
    const std::shared_ptr<SCImageProcessingAttributes>& settings, const ExtentImagePtr& image) const {
  if (!settings || !image) return image;
  SCMColorAdjustFilters& chain = *colorAdjustmentFilters();
  // The chain is reused between calls, so settings and input left from the previous adjustment
  // have to go before the new input is set.
  chain.resetFilters();
  chain.setInputImage(image);
  bool applied = false;
  if (settings->shouldApplyTint()) {
    chain.applyTintValue(settings->tintValue());
    applied = true;
  }
  if (settings->shouldApplyTemprature()) {
    chain.applyTempValue(settings->tempratureValue());
    applied = true;
  }
  if (settings->shouldApplyExposure()) {
    chain.applyExposureValue(settings->exposureValue());
    applied = true;
  }
  // The three values go to the chain in a single call, with nullopt standing for each one that
  // does not apply.
  const bool brightness = settings->shouldApplyBrightness(), contrast = settings->shouldApplyContrast(),
             saturation = settings->shouldApplySaturation();
  if (brightness || contrast || saturation) {
    chain.applyBrightnessValue(brightness ? std::optional(settings->brightnessValue()) : std::nullopt,
                               contrast ? std::optional(settings->contrastValue()) : std::nullopt,
                               saturation ? std::optional(settings->saturationValue()) : std::nullopt);
    applied = true;
  }
  if (!applied) {
    // Resetting here keeps the chain from holding on to an input that was never adjusted.
    chain.resetFilters();
    return image;
  }
  // Each step leaves its result as the chain's input for the next one, so after the last step the
  // input image is the finished picture.
  return chain.inputImage();
}

// The whole-image test uses the size in the properties and comes before the pixels are requested,
// so a crop that changes nothing does not make a file-backed image decode its file.
std::shared_ptr<SCImage> SCImage::imageByCroppingToRect(const Rect& rect) const {
  auto current = properties();
  if (!current) return self();
  const double width = current->pixelWidth(), height = current->pixelHeight();
  if (rect.isEmpty() || SCGeometricUtility::CGRect(rect, {0, 0, width, height})) return self();
  ExtentImagePtr image = CIImageRepresentation();
  if (!image || image->isEmpty()) {
    SSLog(7, "Cannot crop an image without pixels to %@", foundation::toString(rect));
    return self();
  }
  // The origin is rounded up as well as the size: x 10.2 with width 99.5 becomes x 11 with width
  // 100.
  const Rect rounded{ceilSingle(rect.origin.x), ceilSingle(rect.origin.y), ceilSingle(rect.size.width),
                     ceilSingle(rect.size.height)};
  ExtentImagePtr cropped = image->croppedTo(rounded);
  const Size croppedSize = cropped->extent().size;
  if (croppedImageSize(croppedSize, rounded.size)) {
    SSLog(7, "Cropped image size %@ mismatches the crop rect size %@", foundation::toString(croppedSize),
          foundation::toString(rounded.size));
    // Rendered instead, so that the page keeps the crop's size.
    const std::int64_t depth = current->depth();
    // The context is as large as the whole image, which leaves room for a crop inside it. A depth
    // outside 1 to 64 falls back to 8 bits. If rendering fails, the mismatched crop from above is
    // kept.
    auto converter = SCImageConverter::converterWithMaxImageSize(
        {width, height}, depth > 0 && depth <= 64 ? static_cast<unsigned>(depth) : 8);
    if (auto bitmap = converter ? converter->newCGImageWithCIImage(image, rounded) : nullptr)
      cropped = ExtentImage::withBitmap(std::move(bitmap));
  }
  // The properties get the rectangle as asked for, so a width of 99.5 is recorded although the
  // pixels were cut at 100.
  return initWithImage(std::move(cropped), current->propertiesByCroppingToRect(rect));
}

// Whole turns such as 0, -360 or 720 return the receiver before any pixels are loaded. A NaN or
// infinite angle passes that first test, since fmod gives NaN, and is caught by the isfinite
// check.
std::shared_ptr<SCImage> SCImage::imageByRotatingByAngle(double degrees) const {
  if (std::fabs(std::fmod(degrees, 360.0)) < kSCGeometricTolerance) return self();
  ExtentImagePtr image = CIImageRepresentation();
  auto current = properties();
  if (!image || image->isEmpty() || !current || !std::isfinite(degrees)) {
    SSLog(7, "Cannot rotate an image without pixels by %f", degrees);
    return self();
  }
  // An exact odd multiple of 45 degrees is never used.
  const double r = std::fmod(degrees, 90.0);
  double angle = degrees;
  if (near(45, r))
    angle = degrees - 0.01;
  else if (near(-45, r))
    angle = degrees + 0.01;
  const auto turn = foundation::AffineTransform::makeRotation(angle * kPi / 180);
  // Turning about the origin can move the extent to negative coordinates. A 400x300 extent at (0,
  // 0) turned by 90 degrees spans x from -300 to 0 and y from 0 to 400, so the shift is 300 in x
  // and none in y.
  const Rect turned = turn.apply(image->extent());
  ExtentImagePtr rotated = image->transformedBy(turn.translatedBy(-turned.minX(), -turned.minY()));
  auto properties = current->copy();
  // The size is taken from the turned extent, since at a slanted angle the bounding box is larger
  // than the picture itself.
  properties->setPixelWidth(rotated->extent().width());
  properties->setPixelHeight(rotated->extent().height());
  return initWithImage(std::move(rotated), std::move(properties));
}

std::shared_ptr<SCImage> SCImage::imageByScalingByFactor(double factor) const {
  if (std::fabs(factor - 1) < kSCGeometricTolerance) return self();
  ExtentImagePtr image = CIImageRepresentation();
  auto current = properties();
  // The factor is checked first, so an unusable one is refused without decoding a file. !(factor >
  // 0) also catches NaN.
  if (!(factor > 0) || !std::isfinite(factor) || !image || image->isEmpty() || !current) {
    SSLog(7, "Cannot scale an image by %f", factor);
    return self();
  }
  auto lanczos = imaging::Filter::filterWithName(imaging::kLanczosScaleTransformFilterName);
  lanczos->setValue(image, imaging::kFilterInputImageKey);
  lanczos->setValue(factor, imaging::kFilterInputScaleKey);
  // An aspect ratio of 1 scales width and height by the same factor.
  lanczos->setValue(1, imaging::kFilterInputAspectRatioKey);
  ExtentImagePtr scaled = lanczos->outputImage();
  if (!scaled || scaled->isEmpty()) {
    SSLog(7, "Cannot scale an image by %f", factor);
    return self();
  }
  auto properties = current->copy();
  // Read from the filter's output rather than computed as size times factor, so the properties
  // match the pixels really produced.
  properties->setPixelWidth(scaled->extent().width());
  properties->setPixelHeight(scaled->extent().height());
  return initWithImage(std::move(scaled), std::move(properties));
}

std::shared_ptr<SCImage> SCImage::imageByScalingToFitSize(Size size) const {
  if (size == Size{0, 0}) return self();
  ExtentImagePtr image = CIImageRepresentation();
  if (!image || image->isEmpty()) {
    SSLog(7, "Cannot scale an image without pixels to fit %@", foundation::toString(size));
    return self();
  }
  const Rect extent = image->extent();
  // The larger of the two factors makes the image cover the size on both sides. For a 200x100
  // image and a size of 50x50 the factors are 0.25 and 0.5; 0.5 gives 100x50, and the crop below
  // starts at x 25.
  const double factor = std::max(size.width / extent.width(), size.height / extent.height());
  auto scaled = imageByScalingByFactor(factor);
  // The pixels were checked above, and a factor near 1 or a failed scaling returns this same
  // image, so there is an extent to read.
  const Rect scaledExtent = scaled->CIImageRepresentation()->extent();
  const Rect centred{scaledExtent.minX() + (scaledExtent.width() - size.width) * 0.5,
                     scaledExtent.minY() + (scaledExtent.height() - size.height) * 0.5, size.width, size.height};
  return scaled->imageByCroppingToRect(centred);
}

// ---- file-backed

std::shared_ptr<SCFileBackedImage> SCFileBackedImage::initWithURL(const std::optional<foundation::Url>& url) {
  if (!url) return nullptr;
  return std::make_shared<SCFileBackedImage>(*url);
}

// The path is stored separately from url_ because setURL can replace the URL later, while the
// destructor must end access to the path it was started for. It is read from url_, which is
// declared first and therefore already set.
SCFileBackedImage::SCFileBackedImage(foundation::Url url) : url_(std::move(url)), accessedPath_(url_.path()) {
  accessingStarted_ = foundation::startAccessingSecurityScopedResource(accessedPath_);
}

SCFileBackedImage::~SCFileBackedImage() {
  if (accessingStarted_) foundation::stopAccessingSecurityScopedResource(accessedPath_);
}

ExtentImagePtr SCFileBackedImage::CIImageRepresentation() const {
  // An image assigned with setCIImageRepresentation takes precedence over the file.
  if (auto given = SCImage::CIImageRepresentation()) return given;
  if (!loadedImage_) {
    foundation::Error error;
    // A failure leaves loadedImage_ null, so the next request reads the file again and logs again.
    if (auto decoded = imaging::readImage(url_.path(), {}, &error))
      loadedImage_ = ExtentImage::withBitmap(std::move(decoded->bitmap));
    else
      SSLog(7, "Cannot decode %@: %@", url_.path(), error.localizedDescription());
  }
  return loadedImage_;
}

std::shared_ptr<SCImageProperties> SCFileBackedImage::properties() const {
  // As with the pixels, assigned properties win over those read from the file.
  if (auto given = SCImage::properties()) return given;
  if (!loadedProperties_) loadedProperties_ = SCImageProperties::initWithFilePath(url_);
  return loadedProperties_;
}
