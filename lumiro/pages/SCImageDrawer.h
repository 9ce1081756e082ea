// The drawers behind the canvas, one per editing mode: which image of the
// page the canvas shows and at which size, what is drawn under it (a
// checkerboard through transparent parts) and over it (the straighten grid
// in straighten mode), and the rendered bitmap they keep until a refresh.
#pragma once

#include <memory>

#include "appkit/graphics_context.h"
#include "foundation/affine_transform.h"
#include "foundation/geometry.h"
#include "imaging/bitmap.h"
#include "imaging/extent_image.h"

class SCCanvas;
class SCImageConverter;
class SCScanDocument;

namespace appkit {
class View;
}

// Editing modes, as the main window numbers them.
enum SCImageDrawerMode : unsigned {
  kSCImageDrawerNormalMode = 0,
  kSCImageDrawerStraightenMode = 1,
  kSCImageDrawerCropMode = 2,
};

// Contract.
// - A drawer has a page for its whole life (none: no drawer).
// - Its cache is empty, holds the image (scanImage), or the image and its
//   bitmap (cachedImage); drawing fills it, clearCache empties it, a new
//   image drops the bitmap. The converter outlives clearing and is replaced
//   only when an image does not fit it.
// - Sizes are points on the canvas, pixels of images; nothing divides by an
//   empty size: such a size draws nothing or gives a zero size.
// - Main thread only.
class SCImageDrawer {
 public:
  // The drawer of the mode's class; nothing for no page or another mode.
  static std::shared_ptr<SCImageDrawer> drawerForDocument(std::shared_ptr<SCScanDocument> document, unsigned mode);
  static std::shared_ptr<SCImageDrawer> initWithDocument(std::shared_ptr<SCScanDocument> document);
  explicit SCImageDrawer(std::shared_ptr<SCScanDocument> document);
  virtual ~SCImageDrawer();
  SCImageDrawer(const SCImageDrawer&) = delete;
  SCImageDrawer& operator=(const SCImageDrawer&) = delete;

  // The canvas's size: the image's size on it plus the border all round.
  foundation::Size drawingSizeForCanvas(const SCCanvas& canvas);
  void drawInContext(appkit::GraphicsContext& context, const SCCanvas& canvas);
  void clearCache();
  void drawBackgroundInCanvas(const SCCanvas& canvas, foundation::Size imageSize);
  virtual void drawForegroundInCanvas(const SCCanvas& canvas);
  // Image coordinates to canvas coordinates: scaled uniformly to fit the
  // drawing rectangle, at its lower left.
  foundation::AffineTransform imageTransformForCanvas(const SCCanvas& canvas, foundation::Size imageSize) const;
  // The canvas bounds less the border.
  foundation::Rect drawingRectOfCanvas(const SCCanvas& canvas) const;
  void createImageForCanvas(const SCCanvas& canvas);
  virtual imaging::ExtentImagePtr imageWithSize(foundation::Size size);
  // The image's size on screen: fitted into the scroll area (scrollers
  // counted as room), never above the maximal size, times the zoom.
  foundation::Size drawingSizeInCanvas(const SCCanvas& canvas);

  // The largest image worth showing, in whole pixels.
  virtual foundation::Size maximalImageSize();
  virtual double imageBorderThickness() const { return 0; }
  // The room of the enclosing scroll view's scrollers while they show.
  static double horizontalScrollerHeightOfView(const appkit::View& view);
  static double verticalScrollerWidthOfView(const appkit::View& view);

  // The size M fitted into the available area A (never larger than M).
  static foundation::Size fittedSize(foundation::Size available, foundation::Size maximal);

  const std::shared_ptr<SCScanDocument>& scanDocument() const { return scanDocument_; }
  const imaging::ExtentImagePtr& scanImage() const { return scanImage_; }
  void setScanImage(imaging::ExtentImagePtr image);
  const std::shared_ptr<const imaging::Bitmap>& cachedImage() const { return cachedImage_; }
  void setCachedImage(std::shared_ptr<const imaging::Bitmap> image) { cachedImage_ = std::move(image); }
  const std::shared_ptr<SCImageConverter>& imageConverter() const { return imageConverter_; }
  void setImageConverter(std::shared_ptr<SCImageConverter> converter) { imageConverter_ = std::move(converter); }

 protected:
  // The factor from original to preview pixels, min(P / O) per dimension;
  // 0 when it cannot be taken.
  double previewScaleFactor() const;
  // The shown image's extent for a page that is not valid (the placeholder).
  foundation::Size placeholderSize();

 private:
  std::shared_ptr<SCScanDocument> scanDocument_;
  imaging::ExtentImagePtr scanImage_;
  std::shared_ptr<const imaging::Bitmap> cachedImage_;
  std::shared_ptr<SCImageConverter> imageConverter_;
};

// Straighten mode: the normal image with a grid of eighths over it.
class SCStraightenModeImageDrawer : public SCImageDrawer {
 public:
  using SCImageDrawer::SCImageDrawer;
  foundation::Size maximalImageSize() override;
  void drawForegroundInCanvas(const SCCanvas& canvas) override;
};

// Crop mode: the whole turned page without its crop, with a border of 10
// points for the crop overlay's handles.
class SCCropModeImageDrawer : public SCImageDrawer {
 public:
  using SCImageDrawer::SCImageDrawer;
  imaging::ExtentImagePtr imageWithSize(foundation::Size size) override;
  foundation::Size maximalImageSize() override;
  double imageBorderThickness() const override { return 10; }
};
