/*
 * Draws one cell either as text or as a shadowed thumbnail. The drawing method insets the cell,
 * has the image's pixel size fitted and centred in what remains, rounds the result and draws into
 * it. The geometry helpers keep no state, and the changes to the graphics context are enclosed in
 * a save and restore pair.
 */
#include "lumiro/app/SCScanThumbnailPreviewCell.h"

#include <cmath>

#include "appkit/graphics_context.h"
#include "appkit/image.h"
#include "appkit/view.h"

using foundation::Rect;
using foundation::Size;

const appkit::Shadow& SCScanThumbnailPreviewCell::sharedShadow() {
  static const appkit::Shadow shadow(Size{4, -4}, 6, appkit::Color::colorWithCalibratedWhite(0, 0.5));
  return shadow;
}

Rect SCScanThumbnailPreviewCell::expansionFrameWithFrame(const Rect&, appkit::View&) const { return Rect{}; }

namespace {

// The target's size fitted to the ratio width / height.
Size fitted(float ratio, const Rect& target) {
  // Compares shapes to find the limiting side. In a 100 x 100 target, ratio 0.5 is limited by the
  // height and gives 50 x 100, while ratio 2 would be limited by the width and give 100 x 50.
  const double targetRatio = target.width() / target.height();
  if (targetRatio > ratio) return Size{target.height() * ratio, target.height()};
  if (targetRatio < ratio) return Size{target.width(), target.width() / ratio};
  return target.size;
}

}  // namespace

Rect SCScanThumbnailPreviewCell::displayRectForImageWithSize(Size size, const Rect& targetRect) {
  Size shown;
  if (size.width > 0 && size.height > 0 && targetRect.width() > 0 && targetRect.height() > 0) {
    const float ratio = float(size.width / size.height);
    if (ratio > 1.0f) {
      // Landscape: as large as the upright page of the same proportions.
      const Size turned = fitted(float(size.height / size.width), targetRect);
      // For a 200 x 100 image in a 100 x 100 target, the turned ratio 0.5 fits as 50 x 100, which
      // swapped back is 100 x 50.
      shown = Size{turned.height, turned.width};
    } else {
      shown = fitted(ratio, targetRect);
    }
  }
  return Rect(targetRect.minX() + targetRect.width() * 0.5 - shown.width * 0.5,
              targetRect.minY() + targetRect.height() * 0.5 - shown.height * 0.5, shown.width, shown.height);
}

Rect SCScanThumbnailPreviewCell::rectByRoundingSizeAndOriginValesOfRect(const Rect& rect) {
  return Rect(std::floor(rect.minX()), std::floor(rect.minY()), std::ceil(rect.width()), std::ceil(rect.height()));
}

void SCScanThumbnailPreviewCell::drawWithFrame(const Rect& cellFrame, appkit::View& controlView) {
  const auto& thumbnail = image();
  if (!thumbnail) {
    TextFieldCell::drawWithFrame(cellFrame.offsetBy(8, 2), controlView);
    return;
  }
  auto context = appkit::GraphicsContext::currentContext();
  if (!context || thumbnail->representations().empty()) return;
  context->saveGraphicsState();
  context->setImageInterpolation(appkit::ImageInterpolation::Low);
  const Rect target = cellFrame.insetBy(8, 8);
  const auto& rep = thumbnail->representations().front();
  Rect shown = displayRectForImageWithSize(Size{double(rep->pixelsWide()), double(rep->pixelsHigh())}, target);
  // Set after the state was saved, so the shadow applies to this image and ends with the restore.
  sharedShadow().set();
  if (controlView.isFlipped()) {
    // Drawn upright at the same place: the cell's frame mirrored onto itself.
    context->translate(0, cellFrame.minY() + cellFrame.height());
    context->scaleBy(1, -1);
    // The translation already contains minY, so it is taken off here. With minY 100 and height 50,
    // a rectangle from 110 to 140 becomes 10 to 40, and 150 minus these gives 140 to 110, the same
    // place.
    shown.origin.y -= cellFrame.minY();
  }
  thumbnail->drawInRect(rectByRoundingSizeAndOriginValesOfRect(shown), Rect{}, appkit::CompositingOperation::SourceOver,
                        1.0);
  context->restoreGraphicsState();
}
