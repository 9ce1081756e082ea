// The page image pipeline and the images made from it for display, crop
// mode, thumbnails, saving, printing and the placeholder.
#include "lumiro/pages/SCImageGenerator.h"

#include <algorithm>
#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "imaging/filter.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageConverter.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SSLog.h"

using foundation::Rect;
using foundation::Size;

namespace {

// Builds page images by pairing a source image with geometry in that source's pixels and passing
// both to imageByProcessingImage. Display, crop mode and thumbnails start from the preview with a
// rescaled crop; saving starts from the upright original with the geometry as stored; printing
// picks its pair in printSourceForOriginal. Thumbnails are then rendered to a bitmap through a
// converter, while the other pipeline results go back as SCImage objects. A source and a crop
// measured on different sizes would cut out the wrong part, so the pair must be chosen together.
constexpr double kThumbnailSide = 256;
constexpr double kPrintResolution = 300;
const Size kPlaceholderSize{400, 500};

}  // namespace

// ---- the pipeline

std::shared_ptr<SCImage> SCImageGenerator::imageByProcessingImage(
    const std::shared_ptr<SCImage>& image, const std::shared_ptr<SCImageProcessingAttributes>& colors,
    const std::shared_ptr<SCGeometrySettings>& geometry, bool ignoreCrop, Size size) {
  if (!image) return nullptr;
  std::shared_ptr<SCImage> result = image;
  // Without bounds both the rotation and the crop are skipped; scaling and colour still apply.
  if (geometry && geometry->bounds()) {
    const auto& bounds = geometry->bounds();
    // Rotation and straightening are added into one turn, and the crop follows because its
    // rectangle lies in the turned image.
    result = result->imageByRotatingByAngle(bounds->rotationAngle() + bounds->straightenAngle());
    if (!ignoreCrop) result = result->imageByCroppingToRect(geometry->cropRect());
  }
  // Scaling after the crop makes the size apply to the part that is kept, not to the whole page.
  result = result->imageByScalingToFitSize(size);
  return result->imageByApplyingColorAdjustments(colors);
}

std::shared_ptr<SCGeometrySettings> SCImageGenerator::geometricSettingsScaled(
    const std::shared_ptr<SCGeometrySettings>& settings, Size originalSize, Size size) {
  if (!settings) return nullptr;
  if (!(originalSize.width > 0) || !(originalSize.height > 0)) return settings;
  // From 4000 x 3000 to 1000 x 750 the factor is 0.25, and a crop at (400, 200) of 2000 x 1000
  // becomes one at (100, 50) of 500 x 250. The early returns hand back the caller's own object, so
  // a result must not be modified as if it were a copy.
  const double f = std::min(size.width / originalSize.width, size.height / originalSize.height);
  if (!std::isfinite(f) || !(f > 0)) return settings;
  // Working on a copy leaves the page's own crop in original pixels.
  auto copy = settings->copy();
  const Rect crop = settings->cropRect();
  copy->setCropRect(Rect(crop.minX() * f, crop.minY() * f, crop.width() * f, crop.height() * f));
  return copy;
}

SCImageGenerator::PrintSource SCImageGenerator::printSourceForOriginal(
    const std::shared_ptr<SCImage>& original, const std::shared_ptr<SCGeometrySettings>& geometry) {
  if (!original) return {};
  auto properties = original->properties();
  const double resolution = properties ? static_cast<double>(properties->resolution()) : 0;
  // At 600 pixels per inch the factor is 0.5, so 5100 x 6600 is read as 2550 x 3300. At 150 it is
  // 2, which fails the test below, so a coarse original is not enlarged; an unknown resolution
  // counts as 1.
  const double r = resolution > 0 ? kPrintResolution / resolution : 1;
  if (r < 1 && properties) {
    const Size oriented = properties->sizeRespectingOrientation();
    const Size reduced{oriented.width * r, oriented.height * r};
    if (auto source = SCImage::previewImageWithURL(original->URL(), reduced)) {
      auto sourceProperties = source->properties();
      const Size sourceSize = sourceProperties ? sourceProperties->sizeRespectingOrientation() : Size{};
      // The crop is scaled to the size really read, which may differ from the requested one, for
      // instance by rounding.
      return {source, geometricSettingsScaled(geometry, oriented, sourceSize)};
    }
    SSLog(7, "Cannot read the original at %f pixels per inch; printing it at full size", kPrintResolution);
  }
  // Also reached when the reduced read fails. The orientation is applied first because the
  // geometry refers to the upright image.
  return {original->imageWithAppliedOrientation(), geometry};
}

// ---- by purpose

namespace {

Size orientedSize(const std::shared_ptr<SCImage>& image) {
  auto properties = image ? image->properties() : nullptr;
  return properties ? properties->sizeRespectingOrientation() : Size{};
}

}  // namespace

std::shared_ptr<SCGeometrySettings> SCImageGenerator::geometricSettingsForDocument(
    const std::shared_ptr<SCScanDocument>& document, Size size) {
  if (!document) return nullptr;
  // The crop is measured on the upright original, so the oriented size is the base of the factor;
  // if that size is unknown the settings come back unscaled.
  return geometricSettingsScaled(document->geometrySettings(), orientedSize(document->originalImage()), size);
}

std::shared_ptr<SCGeometrySettings> SCImageGenerator::previewGeometricSettingsForDocument(
    const std::shared_ptr<SCScanDocument>& document) {
  if (!document) return nullptr;
  return geometricSettingsForDocument(document, orientedSize(document->previewImage()));
}

std::shared_ptr<SCImage> SCImageGenerator::createActualImageFromDocument(
    const std::shared_ptr<SCScanDocument>& document, Size size) {
  if (!document) return nullptr;
  // The preview needs the geometry rescaled to it; the stored crop is in original pixels and would
  // reach far outside a small preview.
  return imageByProcessingImage(document->previewImage(), document->colorAdjustmentSettings(),
                                previewGeometricSettingsForDocument(document), false, size);
}

std::shared_ptr<SCImage> SCImageGenerator::createImageIgnoringCropFromDocument(
    const std::shared_ptr<SCScanDocument>& document, Size size) {
  if (!document) return nullptr;
  return imageByProcessingImage(document->previewImage(), document->colorAdjustmentSettings(),
                                previewGeometricSettingsForDocument(document), true, size);
}

std::shared_ptr<SCImage> SCImageGenerator::createImageForSavingFromDocument(
    const std::shared_ptr<SCScanDocument>& document) {
  if (!document || !document->originalImage()) return nullptr;
  // No rescaling here: the stored geometry already fits the upright original, and the empty size
  // keeps full resolution.
  return imageByProcessingImage(document->originalImage()->imageWithAppliedOrientation(),
                                document->colorAdjustmentSettings(), document->geometrySettings(), false, {});
}

SCImageGenerator::SavingImageMaker SCImageGenerator::imageForSavingMakerFromDocument(
    const std::shared_ptr<SCScanDocument>& document) {
  if (!document || !document->originalImage()) return nullptr;
  const std::shared_ptr<SCFileBackedImage>& original = document->originalImage();
  // What the page's own image was given rather than read from its file.
  imaging::ExtentImagePtr givenImage = original->SCImage::CIImageRepresentation();
  // Naming SCImage:: here and above bypasses virtual dispatch, so an override that would load the
  // file is not run while the maker is being prepared.
  std::shared_ptr<SCImageProperties> givenProperties = original->SCImage::properties();
  std::optional<foundation::Url> url = original->URL();
  // Copies keep later edits of the page out of an image that is made after them.
  auto colors = document->colorAdjustmentSettings() ? document->colorAdjustmentSettings()->copy() : nullptr;
  auto geometry = document->geometrySettings() ? document->geometrySettings()->copy() : nullptr;
  // Everything is captured by value and the document is not captured, so the page may change or go
  // away before the call. A second call builds a new source.
  return [url, givenImage, givenProperties, colors, geometry]() -> std::shared_ptr<SCImage> {
    std::shared_ptr<SCImage> source;
    if (url) {
      auto file = SCFileBackedImage::initWithURL(url);
      // Content and properties that were set on the page's image take the place of what the file
      // holds, so they are not lost in the new object.
      if (file && givenImage) file->setCIImageRepresentation(givenImage);
      if (file && givenProperties) file->setProperties(givenProperties);
      source = file;
    } else {
      source = SCImage::initWithImage(givenImage, givenProperties);
    }
    // A page with neither a usable file nor a given image ends here with nothing.
    if (!source) return nullptr;
    return imageByProcessingImage(source->imageWithAppliedOrientation(), colors, geometry, false, {});
  };
}

std::shared_ptr<SCImage> SCImageGenerator::createImageForPrintingFromDocument(
    const std::shared_ptr<SCScanDocument>& document) {
  if (!document || !document->originalImage()) return nullptr;
  // The geometry must come from this result and not from the document, as its crop may have been
  // rescaled to the reduced image.
  auto source = printSourceForOriginal(document->originalImage(), document->geometrySettings());
  return imageByProcessingImage(source.image, document->colorAdjustmentSettings(), source.geometry, false, {});
}

std::shared_ptr<appkit::Image> SCImageGenerator::createThumbnailFromDocument(
    const std::shared_ptr<SCScanDocument>& document) {
  if (!document) return nullptr;
  imaging::ExtentImagePtr image;
  unsigned depth = 8;
  if (document->isValid()) {
    if (!document->previewImage()) return nullptr;
    auto geometry = previewGeometricSettingsForDocument(document);
    if (!geometry) return nullptr;
    // The size follows the crop's proportions, not the page's, since the pipeline scales after
    // cropping: a crop of 1000 x 750 asks for 256 x 192.
    auto actual = createActualImageFromDocument(document, thumbnailSizeForCropSize(geometry->cropRect().size));
    if (!actual) return nullptr;
    image = actual->CIImageRepresentation();
    if (auto properties = actual->properties()) depth = static_cast<unsigned>(properties->depth());
  } else {
    // A page that is not valid skips the pipeline, so no crop or colour is applied, and the depth
    // stays 8.
    image = placeholderThumbnailImage(document->placeholderImage());
  }
  return imageByRenderingImage(image, depth);
}

// ---- thumbnails and the placeholder

Size SCImageGenerator::thumbnailSizeForCropSize(Size crop) {
  if (!(crop.width > 0) || !(crop.height > 0)) return {};
  // A crop of 2000 x 1000 gives 256 x 128, and 1000 x 2000 gives 128 x 256 below. A square takes
  // the second branch and becomes 256 x 256.
  if (crop.width > crop.height) return {kThumbnailSide, crop.height * kThumbnailSide / crop.width};
  return {crop.width * kThumbnailSide / crop.height, kThumbnailSide};
}

imaging::ExtentImagePtr SCImageGenerator::placeholderThumbnailImage(const imaging::ExtentImagePtr& placeholder) {
  if (!placeholder || placeholder->isEmpty()) return nullptr;
  const Rect extent = placeholder->extent();
  auto lanczos = imaging::Filter::filterWithName(imaging::kLanczosScaleTransformFilterName);
  lanczos->setValue(placeholder, imaging::kFilterInputImageKey);
  // An extent of 400 x 500 gives 256 / 500 = 0.512, hence 204.8 x 256. A placeholder with a long
  // side under 256 is enlarged.
  lanczos->setValue(kThumbnailSide / std::max(extent.width(), extent.height()), imaging::kFilterInputScaleKey);
  lanczos->setValue(1, imaging::kFilterInputAspectRatioKey);
  return lanczos->outputImage();
}

std::shared_ptr<appkit::Image> SCImageGenerator::imageByRenderingImage(const imaging::ExtentImagePtr& image,
                                                                       unsigned depth) {
  if (!image || image->isEmpty()) return nullptr;
  auto converter = SCImageConverter::converterWithMaxImageSize(image->extent().size, depth);
  if (!converter) return nullptr;
  auto bitmap = converter->newCGImageWithCIImage(image);
  if (!bitmap || bitmap->empty()) return nullptr;
  // The point size is taken from the bitmap, not the extent, which may have fractions, so one
  // point is exactly one pixel.
  return appkit::Image::imageWithBitmap(bitmap, Size{double(bitmap->width()), double(bitmap->height())});
}

std::shared_ptr<appkit::Image> SCImageGenerator::createPlaceholderImage() {
  auto image = appkit::Image::imageWithSize(kPlaceholderSize);
  // Focus makes the image the current drawing target; the unlock must follow on every path, or
  // later drawing would still land in it.
  image->lockFocus();
  drawPlaceholderInRect(Rect({0, 0}, kPlaceholderSize));
  image->unlockFocus();
  return image;
}

void SCImageGenerator::drawPlaceholderInRect(const Rect& whole) {
  if (!(whole.width() > 0) || !(whole.height() > 0)) return;
  const auto grey = appkit::Color::colorWithCalibratedWhite(0.5, 0.8);
  appkit::Color::whiteColor().setFill();
  appkit::rectFill(whole);
  auto frame = appkit::BezierPath::bezierPathWithRect(whole);
  // The line is centred on the edge, so where the rectangle fills the image half of it is cut off
  // and 1.5 points remain visible.
  frame.setLineWidth(3);
  grey.setStroke();
  frame.stroke();

  // The vertical margin is scaled to keep the proportions: 400 x 500 has margins of 50 and 62.5,
  // leaving 300 x 375. The rectangle must be wider than 100 for anything to remain.
  const double dx = 50, dy = 50 * whole.height() / whole.width();
  const Rect inset(whole.minX() + dx, whole.minY() + dy, whole.width() - 2 * dx, whole.height() - 2 * dy);
  auto outline = appkit::BezierPath::bezierPathWithRoundedRect(inset, 30, 30);
  // The inset's perimeter is split into 25 periods: 2 * (300 + 375) / 25 = 54, a dash of 32.4 and
  // a gap of 21.6. The round caps add 5 at both ends of a dash, so about 42.4 is seen as line and
  // 11.6 as gap.
  const double t = 2 * (inset.width() + inset.height()) / 25;
  outline.setLineDash({0.6 * t, 0.4 * t}, 0);
  outline.setLineCapStyle(appkit::LineCapStyle::Round);
  outline.setLineWidth(10);
  grey.setStroke();
  outline.stroke();
}
