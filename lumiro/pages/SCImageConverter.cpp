// Rendering into the converter's bitmap context: the asked-for rectangle is
// drawn at the context's lower left and cut out of the snapshot there, which
// in the snapshot's top-left coordinates is (0, height - h, w, h).
#include "lumiro/pages/SCImageConverter.h"

#include <cmath>

#include "foundation/strings.h"
#include "lumiro/pages/SSLog.h"

using foundation::Rect;
using foundation::Size;

// Renders rectangles of extent images into standalone bitmaps through one bitmap context that is
// reused from call to call. newCGImageWithCIImage asks for context(), which in turn makes
// backingContext(), so the memory is allocated at the first rendering and not when the converter
// is made. The context's size and depth are fixed by the constructor, and a rectangle larger than
// the context is refused rather than scaled. Failures give null.
std::shared_ptr<SCImageConverter> SCImageConverter::converterWithMaxImageSize(Size maxImageSize, unsigned colorDepth) {
  if (!(maxImageSize.width > 0) || !(maxImageSize.height > 0)) return nullptr;
  return std::make_shared<SCImageConverter>(maxImageSize, colorDepth);
}

// A depth of 0 is stored as 8, so canConvertImageOfSize answers true for 8 and false for 0.
SCImageConverter::SCImageConverter(Size maxImageSize, unsigned colorDepth)
    : maxImageSize_(maxImageSize), colorDepth_(colorDepth == 0 ? 8 : colorDepth) {}

bool SCImageConverter::canConvertImageOfSize(Size size, unsigned colorDepth) const {
  return size.width <= maxImageSize_.width && size.height <= maxImageSize_.height && colorDepth == colorDepth_;
}

const std::shared_ptr<imaging::BitmapContext>& SCImageConverter::backingContext() {
  if (!backingContext_) {
    // One-bit images are rendered in an 8-bit context, while colorDepth_ stays 1 for the depth
    // comparison.
    const int bits = colorDepth_ == 1 ? 8 : static_cast<int>(colorDepth_);
    const double w = std::trunc(maxImageSize_.width), h = std::trunc(maxImageSize_.height);
    // The range is checked before the casts to int. A side of 0.5 passes the maker but truncates
    // to 0 and gets no context.
    if (w >= 1 && h >= 1 && w <= imaging::Bitmap::kMaxSide && h <= imaging::Bitmap::kMaxSide)
      backingContext_ = imaging::BitmapContext::create(static_cast<int>(w), static_cast<int>(h), bits);
    if (!backingContext_) {
      SSLog(7, "SCImageConverter[%p]: cannot create CGContext instance", static_cast<const void*>(this));
      return backingContext_;
    }
    // With Copy, new pixels replace what an earlier rendering left in the shared context; blending
    // would let old content show through transparent areas.
    backingContext_->setBlendMode(imaging::BlendMode::Copy);
  }
  return backingContext_;
}

const std::shared_ptr<imaging::RenderContext>& SCImageConverter::context() {
  if (!context_ && backingContext()) context_ = std::make_shared<imaging::RenderContext>(backingContext_);
  return context_;
}

std::shared_ptr<const imaging::Bitmap> SCImageConverter::newCGImageWithCIImage(const imaging::ExtentImagePtr& image) {
  if (!image) return nullptr;
  return newCGImageWithCIImage(image, image->extent());
}

std::shared_ptr<const imaging::Bitmap> SCImageConverter::newCGImageWithCIImage(const imaging::ExtentImagePtr& image,
                                                                               const Rect& fromRect) {
  // A context() that is not null implies a backing context, which the dereference below relies on.
  if (!image || !context()) return nullptr;
  const Rect from = fromRect.standardized();
  if (from.isEmpty()) {
    SSLog(7, "SCImageConverter[%p]: nothing to render in %@", static_cast<const void*>(this),
          foundation::toString(fromRect));
    return nullptr;
  }
  imaging::BitmapContext& target = *backingContext_;
  // Part pixels count as whole ones: a 99.2 wide rectangle needs 100 columns, both for the fit
  // test and for the cut.
  const double w = std::ceil(from.width()), h = std::ceil(from.height());
  if (w > target.width() || h > target.height()) {
    SSLog(7, "SCImageConverter[%p]: %@ does not fit the %dx%d context", static_cast<const void*>(this),
          foundation::toString(fromRect), target.width(), target.height());
    return nullptr;
  }
  if (!context_->drawImage(*image, Rect(0, 0, from.width(), from.height()), from)) return nullptr;
  // With a context 200 high and h of 50, the cut starts at row 150 of the snapshot.
  auto bitmap = target.makeImage(0, target.height() - static_cast<int>(h), static_cast<int>(w), static_cast<int>(h));
  if (!bitmap) return nullptr;
  return std::make_shared<const imaging::Bitmap>(std::move(*bitmap));
}
