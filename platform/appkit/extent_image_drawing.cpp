// Extent images drawn through a render context on a graphics context.
#include "appkit/extent_image_drawing.h"

#include "foundation/affine_transform.h"

namespace appkit {

using foundation::AffineTransform;
using foundation::Rect;

Rect ExtentImageSource::extent() const { return image_ ? image_->extent() : Rect{}; }

std::optional<imaging::Bitmap> ExtentImageSource::renderRect(const Rect& rect, int pixelsWide, int pixelsHigh,
                                                             foundation::Error* error) const {
  if (!image_ || image_->isEmpty() || rect.isEmpty() || pixelsWide < 1 || pixelsHigh < 1) return std::nullopt;
  // The part moves to the origin and is scaled to the pixels asked for.
  const double sx = pixelsWide / rect.width(), sy = pixelsHigh / rect.height();
  auto placed = image_->transformedBy(
      AffineTransform::makeTranslation(-rect.minX(), -rect.minY()).scaledBy(sx, sy));
  imaging::RenderContext context(options_);
  return context.createBitmap(*placed, Rect(0, 0, pixelsWide, pixelsHigh), 8, error);
}

bool drawExtentImage(GraphicsContext& context, const imaging::ExtentImagePtr& image, const Rect& inRect,
                     const Rect& fromRect, CompositingOperation operation, double fraction, foundation::Error* error) {
  if (!image || image->isEmpty()) return false;
  ExtentImageSource source(image);
  return context.drawRenderedImage(source, inRect, fromRect, operation, fraction, error);
}

}  // namespace appkit
