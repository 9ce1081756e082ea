// The canvas's drawers: image sizes per mode, rendering into a cached bitmap
// through a reused converter, and the background and foreground around it.
#include "lumiro/pages/SCImageDrawer.h"

#include <algorithm>
#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/image.h"
#include "appkit/scroll_view.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCCanvas.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageConverter.h"
#include "lumiro/pages/SCImageGenerator.h"
#include "lumiro/pages/SCScanDocument.h"

using foundation::AffineTransform;
using foundation::Rect;
using foundation::Size;

namespace {

// Works out how large a page's image appears on the canvas, renders it and paints it. Sizes flow
// from maximalImageSize through fittedSize and the zoom to imageWithSize; subclasses vary the
// maximal size, the image, the border or the foreground, while the base class fixes the order.
// drawInContext paints from cachedImage_, and when that is empty it replaces scanImage_, renders
// it through the converter and keeps the bitmap. After an edit or a zoom the old bitmap is
// stretched to the new rectangle until clearCache makes the next drawing render again.
constexpr const char* kTransparentBackgroundElement = "TransparentBackgroundElement";

Size ceilSize(Size size) { return {std::ceil(size.width), std::ceil(size.height)}; }

// The comparisons fail for NaN, and the finite product turns away infinite sides and areas that
// overflow, so callers can divide by either side afterwards.
bool hasArea(Size size) { return size.width > 0 && size.height > 0 && std::isfinite(size.width * size.height); }

Size orientedSize(const std::shared_ptr<SCImage>& image) {
  auto properties = image ? image->properties() : nullptr;
  return properties ? properties->sizeRespectingOrientation() : Size{};
}

Size scaled(Size size, double factor) { return {size.width * factor, size.height * factor}; }

}  // namespace

std::shared_ptr<SCImageDrawer> SCImageDrawer::drawerForDocument(std::shared_ptr<SCScanDocument> document,
                                                                unsigned mode) {
  if (!document) return nullptr;
  switch (mode) {
    case kSCImageDrawerNormalMode:
      return std::make_shared<SCImageDrawer>(std::move(document));
    case kSCImageDrawerStraightenMode:
      return std::make_shared<SCStraightenModeImageDrawer>(std::move(document));
    case kSCImageDrawerCropMode:
      return std::make_shared<SCCropModeImageDrawer>(std::move(document));
    default:
      return nullptr;
  }
}

std::shared_ptr<SCImageDrawer> SCImageDrawer::initWithDocument(std::shared_ptr<SCScanDocument> document) {
  if (!document) return nullptr;
  return std::make_shared<SCImageDrawer>(std::move(document));
}

SCImageDrawer::SCImageDrawer(std::shared_ptr<SCScanDocument> document) : scanDocument_(std::move(document)) {}

SCImageDrawer::~SCImageDrawer() = default;

void SCImageDrawer::setScanImage(imaging::ExtentImagePtr image) {
  // Setting the image already held keeps its bitmap; another one drops the bitmap, which was
  // rendered from the old image.
  if (image == scanImage_) return;
  scanImage_ = std::move(image);
  cachedImage_.reset();
}

void SCImageDrawer::clearCache() { setScanImage(nullptr); }

// ---- sizes

double SCImageDrawer::previewScaleFactor() const {
  // An original of 3000 x 4000 with a preview of 750 x 1001 gives min(0.25, 0.25025) = 0.25. The
  // smaller ratio keeps a scaled crop inside the preview when its sides were rounded differently.
  // A result of 0 becomes a zero maximal size, hence a zero drawing size.
  if (!scanDocument_) return 0;
  const Size o = orientedSize(scanDocument_->originalImage());
  const Size p = orientedSize(scanDocument_->previewImage());
  if (!hasArea(o) || !hasArea(p)) return 0;
  return std::min(p.width / o.width, p.height / o.height);
}

// The caller must have checked that there is a page: without a held image the document is read
// directly.
Size SCImageDrawer::placeholderSize() {
  imaging::ExtentImagePtr shown = scanImage_ ? scanImage_ : scanDocument_->placeholderImage();
  return shown ? shown->extent().size : Size{};
}

Size SCImageDrawer::maximalImageSize() {
  if (!scanDocument_) return {};
  if (!scanDocument_->isValid()) return ceilSize(placeholderSize());
  auto geometry = scanDocument_->geometrySettings();
  if (!geometry) return {};
  // The crop is in pixels of the original, so it is brought to preview pixels: 2001 x 1000 at 0.25
  // is 500.25 x 250, rounded up to 501 x 250 so that no partly covered column is lost.
  return ceilSize(scaled(geometry->cropRect().size, previewScaleFactor()));
}

Size SCStraightenModeImageDrawer::maximalImageSize() {
  // The base class answers for a missing page and for the placeholder, so the rest may rely on a
  // valid page.
  if (!scanDocument() || !scanDocument()->isValid()) return SCImageDrawer::maximalImageSize();
  auto geometry = scanDocument()->geometrySettings();
  if (!geometry) return {};
  return ceilSize(scaled(geometry->fixedContentSize(), previewScaleFactor()));
}

Size SCCropModeImageDrawer::maximalImageSize() {
  if (!scanDocument() || !scanDocument()->isValid()) return SCImageDrawer::maximalImageSize();
  auto geometry = scanDocument()->geometrySettings();
  const Size p = orientedSize(scanDocument()->previewImage());
  if (!geometry || !geometry->bounds() || !hasArea(p)) return {};
  // Bounds built from the preview's size and the page's two angles are already in preview pixels,
  // so previewScaleFactor has no part here. The crop rectangle is left out because imageWithSize
  // of this class leaves it out too.
  auto bounds = SCBounds::boundsWithSize(p, geometry->bounds()->rotationAngle(), geometry->bounds()->straightenAngle());
  return bounds ? ceilSize(bounds->extentSize()) : Size{};
}

double SCImageDrawer::horizontalScrollerHeightOfView(const appkit::View& view) {
  auto scrollView = view.enclosingView<appkit::ScrollView>();
  if (!scrollView) return 0;
  auto scroller = scrollView->horizontalScroller();
  if (!scroller || scroller->isHidden() || !scrollView->hasHorizontalScroller()) return 0;
  // A scroller's width is its thickness, which for a horizontal one is the height it takes from
  // the view.
  return appkit::Scroller::scrollerWidth(appkit::ControlSize::Regular, scrollView->scrollerStyle());
}

double SCImageDrawer::verticalScrollerWidthOfView(const appkit::View& view) {
  auto scrollView = view.enclosingView<appkit::ScrollView>();
  if (!scrollView) return 0;
  auto scroller = scrollView->verticalScroller();
  if (!scroller || scroller->isHidden() || !scrollView->hasVerticalScroller()) return 0;
  return appkit::Scroller::scrollerWidth(appkit::ControlSize::Regular, scrollView->scrollerStyle());
}

// The area 800 x 600 and maximal size 600 x 800 compare as 1.33 > 0.75, so height is the limit:
// 600 * 600 / 800 gives 450 x 600. Once the case of an area larger both ways has returned, the
// result cannot exceed the maximal size except by rounding, which the min calls trim.
Size SCImageDrawer::fittedSize(Size a, Size m) {
  if (!hasArea(a) || !hasArea(m)) return {};
  if (a.width > m.width && a.height > m.height) return m;
  const double available = a.width / a.height, maximal = m.width / m.height;
  if (available > maximal) return {std::min(m.width, a.height * m.width / m.height), std::min(m.height, a.height)};
  if (available < maximal) return {std::min(m.width, a.width), std::min(m.height, a.width * m.height / m.width)};
  return {std::min(m.width, a.width), std::min(m.height, a.height)};
}

Size SCImageDrawer::drawingSizeInCanvas(const SCCanvas& canvas) {
  const appkit::View* superview = canvas.superviewPointer();
  const Size s = superview ? superview->bounds().size : Size{};
  const double b = imageBorderThickness();
  // Adding back the thickness of visible scrollers keeps the fit the same whether they show or
  // not; otherwise their appearance would shrink the image, which could hide them again.
  const Size a{s.width - 2 * b + verticalScrollerWidthOfView(canvas),
               s.height - 2 * b + horizontalScrollerHeightOfView(canvas)};
  const Size fitted = fittedSize(a, maximalImageSize());
  // Zoom comes after the fit, so the result may pass the maximal size: 400 x 300 at zoom 2 is 800
  // x 600 even if the preview holds less.
  const double zoom = canvas.zoomValue();
  return {std::ceil(zoom * fitted.width), std::ceil(zoom * fitted.height)};
}

Size SCImageDrawer::drawingSizeForCanvas(const SCCanvas& canvas) {
  createImageForCanvas(canvas);
  const Size d = drawingSizeInCanvas(canvas);
  const double b = imageBorderThickness();
  // The border is added after the zoom and so keeps its width: 800 x 600 in crop mode makes a
  // canvas of 820 x 620. drawingRectOfCanvas takes the same border off again, so the two must
  // change together.
  return {d.width + 2 * b, d.height + 2 * b};
}

// ---- the image

imaging::ExtentImagePtr SCImageDrawer::imageWithSize(Size size) {
  auto image = SCImageGenerator::createActualImageFromDocument(scanDocument_, size);
  return image ? image->CIImageRepresentation() : nullptr;
}

// The size passed in comes from this class's maximalImageSize, which also covers the uncropped
// page; change one and the proportions of the other no longer match.
imaging::ExtentImagePtr SCCropModeImageDrawer::imageWithSize(Size size) {
  auto image = SCImageGenerator::createImageIgnoringCropFromDocument(scanDocument(), size);
  return image ? image->CIImageRepresentation() : nullptr;
}

void SCImageDrawer::createImageForCanvas(const SCCanvas& canvas) {
  // An image already held is kept whatever the canvas's size is now; a rendering at a new size
  // needs clearCache first.
  if (scanImage_ || !scanDocument_) return;
  if (!scanDocument_->isValid()) {
    // The placeholder skips the pipeline and keeps its own size; imageTransformForCanvas scales it
    // when it is drawn.
    setScanImage(scanDocument_->placeholderImage());
    return;
  }
  const Size d = drawingSizeInCanvas(canvas);
  const Size m = maximalImageSize();
  // A zoomed-in canvas never renders more than the preview holds: the
  // bitmap is stretched instead.
  setScanImage(imageWithSize(d.width > m.width || d.height > m.height ? m : d));
}

// ---- drawing

Rect SCImageDrawer::drawingRectOfCanvas(const SCCanvas& canvas) const {
  const Rect bounds = canvas.bounds();
  const double b = imageBorderThickness();
  return Rect(bounds.minX() + b, bounds.minY() + b, bounds.width() - 2 * b, bounds.height() - 2 * b);
}

AffineTransform SCImageDrawer::imageTransformForCanvas(const SCCanvas& canvas, Size imageSize) const {
  const Rect r = drawingRectOfCanvas(canvas);
  if (!hasArea(imageSize)) return AffineTransform::makeScale(0, 0);
  // The smaller ratio keeps the whole image inside: 400 x 300 in a rectangle of 800 x 700 gives
  // min(2, 2.33) = 2. The lower limit of 0 stops a canvas smaller than its borders from mirroring
  // the image.
  const double s = std::max(0.0, std::min(r.width() / imageSize.width, r.height() / imageSize.height));
  return AffineTransform::makeScale(s, s).translatedBy(r.minX(), r.minY());
}

void SCImageDrawer::drawBackgroundInCanvas(const SCCanvas& canvas, Size imageSize) {
  const Rect mapped = imageTransformForCanvas(canvas, imageSize).apply(Rect({0, 0}, imageSize));
  // Edges are rounded inward and moved one more point, so the checkerboard cannot show as a fringe
  // around the image: a span from 10.3 to 109.6 is filled from 12 to 108.
  const double minX = std::ceil(mapped.minX()) + 1, minY = std::ceil(mapped.minY()) + 1;
  const double maxX = std::floor(mapped.maxX()) - 1, maxY = std::floor(mapped.maxY()) - 1;
  if (!(maxX > minX) || !(maxY > minY)) return;
  auto tile = appkit::Image::imageNamed(kTransparentBackgroundElement);
  if (!tile) return;
  appkit::Color::colorWithPatternImage(tile).setFill();
  appkit::rectFill(Rect(minX, minY, maxX - minX, maxY - minY));
}

void SCImageDrawer::drawForegroundInCanvas(const SCCanvas&) {}

void SCStraightenModeImageDrawer::drawForegroundInCanvas(const SCCanvas& canvas) {
  const Rect d = drawingRectOfCanvas(canvas);
  // With the rectangle one point in, the outer half of the 1.5 point frame (0.75) stays inside the
  // drawing rectangle.
  const Rect r(d.minX() + 1, d.minY() + 1, d.width() - 2, d.height() - 2);
  if (!(r.width() > 0) || !(r.height() > 0)) return;
  appkit::GraphicsStateScope state;
  appkit::Color::yellowColor().set();
  appkit::BezierPath::setDefaultLineWidth(1.5);
  // The frame is stroked before the clip is set, since clipping to the same rectangle would cut
  // off its outer half.
  appkit::BezierPath::strokeRect(r);
  appkit::BezierPath::clipRect(r);
  auto line = [](foundation::Point from, foundation::Point to, double width) {
    appkit::BezierPath path;
    path.moveToPoint(from);
    path.lineToPoint(to);
    path.setLineWidth(width);
    path.stroke();
  };
  for (int i = 1; i <= 7; ++i) {
    const double y = r.minY() + i * r.height() / 8;
    line({r.minX(), y}, {r.maxX(), y}, i % 2 ? 0.4 : 1.5);
  }
  for (int j = 1; j <= 7; ++j) {
    const double x = r.minX() + j * r.width() / 8;
    line({x, r.minY()}, {x, r.maxY()}, j % 2 ? 0.4 : 1.5);
  }
}

void SCImageDrawer::drawInContext(appkit::GraphicsContext& context, const SCCanvas& canvas) {
  appkit::GraphicsStateScope state(&context);
  context.setImageInterpolation(appkit::ImageInterpolation::High);
  if (!context.cairoContext()) return;
  if (!cachedImage_) {
    // An image may be held from drawingSizeForCanvas or an earlier layout; dropping it makes the
    // new one match the canvas as it is now.
    clearCache();
    createImageForCanvas(canvas);
    if (scanImage_) {
      const Rect e = scanImage_->extent();
      // Rounding up gives a fractional extent room for its last partly covered pixels.
      const Size whole{std::ceil(e.width()), std::ceil(e.height())};
      if (hasArea(whole)) {
        // The placeholder stays at 8 bits. For a valid page the display image is built once more,
        // unscaled, just to read the depth from its properties.
        unsigned depth = 8;
        if (scanDocument_ && scanDocument_->isValid())
          if (auto actual = SCImageGenerator::createActualImageFromDocument(scanDocument_))
            if (auto properties = actual->properties()) depth = static_cast<unsigned>(properties->depth());
        // The converter is reused for smaller images of the same depth: one made for 501 x 250
        // also takes 300 x 200.
        if (!imageConverter_ || !imageConverter_->canConvertImageOfSize(e.size, depth))
          imageConverter_ = SCImageConverter::converterWithMaxImageSize(whole, depth);
        // When rendering fails the bitmap stays empty, nothing is painted, and the next drawing
        // tries again.
        if (imageConverter_) cachedImage_ = imageConverter_->newCGImageWithCIImage(scanImage_);
      }
    }
  }
  if (!cachedImage_ || cachedImage_->empty()) return;
  const Size size{double(cachedImage_->width()), double(cachedImage_->height())};
  drawBackgroundInCanvas(canvas, size);
  {
    // The inner scope undoes the image transform, because the foreground is drawn in canvas
    // coordinates.
    appkit::GraphicsStateScope imageState(&context);
    context.concat(imageTransformForCanvas(canvas, size));
    context.setImageInterpolation(appkit::ImageInterpolation::High);
    context.drawBitmap(cachedImage_, Rect({0, 0}, size));
  }
  drawForegroundInCanvas(canvas);
}
