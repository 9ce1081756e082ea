// Image views.
#include "appkit/image_view.h"

#include <algorithm>
#include <cmath>

#include "appkit/image.h"

namespace appkit {

using foundation::Rect;
using foundation::Size;

// Draws one image into the view's bounds, with its rectangle worked out afresh from the current
// bounds and scaling at each draw. The setters only store state and ask for a redraw; changing the
// image also invalidates the intrinsic size, which comes from the image. Without an image nothing
// is drawn.
ImageView::ImageView(const Rect& frame) : View(frame) {}

void ImageView::setImage(std::shared_ptr<Image> image) {
  if (image == image_) return;
  image_ = std::move(image);
  invalidateIntrinsicContentSize();
  setNeedsDisplay(true);
}

void ImageView::setImageScaling(ImageScaling scaling) {
  scaling_ = scaling;
  setNeedsDisplay(true);
}

void ImageView::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  setNeedsDisplay(true);
}

Rect ImageView::imageRect() const {
  if (!image_) return {};
  const Rect b = bounds();
  Size s = image_->size();
  if (!(s.width > 0) || !(s.height > 0)) return {};
  double k = 1;
  switch (scaling_) {
    case ImageScaling::AxesIndependently:
      return b;
    case ImageScaling::None:
      break;
    case ImageScaling::ProportionallyDown:
      // The cap of 1 prevents enlarging: a 200 by 100 image in 100 by 100 bounds gets k = 0.5 and
      // lands at 100 by 50, 25 points up.
      k = std::min({1.0, b.width() / s.width, b.height() / s.height});
      break;
    case ImageScaling::ProportionallyUpOrDown:
      k = std::min(b.width() / s.width, b.height() / s.height);
      break;
  }
  s = {s.width * k, s.height * k};
  return Rect(std::round(b.midX() - s.width / 2), std::round(b.midY() - s.height / 2), s.width, s.height);
}

void ImageView::drawRect(const Rect&) {
  if (!image_) return;
  image_->drawInRect(imageRect(), {}, CompositingOperation::SourceOver, enabled_ ? 1.0 : 0.5, true);
}

Size ImageView::intrinsicContentSize() const {
  return image_ ? image_->size() : Size{kViewNoIntrinsicMetric, kViewNoIntrinsicMetric};
}

}  // namespace appkit
