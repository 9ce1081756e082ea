// Renders extent images into bitmaps of at most a fixed size and one depth,
// through one bitmap context that is made on first use and reused for every
// image that fits (callers keep a converter while canConvertImageOfSize holds).
#pragma once

#include <memory>

#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "imaging/bitmap.h"
#include "imaging/bitmap_context.h"
#include "imaging/extent_image.h"
#include "imaging/render_context.h"

class SCImageConverter : public foundation::Object {
 public:
  // Nothing unless both sides are above 0. A depth of 0 becomes 8.
  static std::shared_ptr<SCImageConverter> converterWithMaxImageSize(foundation::Size maxImageSize,
                                                                     unsigned colorDepth);
  SCImageConverter(foundation::Size maxImageSize, unsigned colorDepth);

  foundation::Size maxImageSize() const { return maxImageSize_; }
  unsigned colorDepth() const { return colorDepth_; }
  // The size fits in both sides and the depth equals colorDepth.
  bool canConvertImageOfSize(foundation::Size size, unsigned colorDepth) const;

  // The bitmap of the image's whole extent, or of a rectangle of it; nothing
  // without a context, an image or a rectangle with area, or when the
  // rectangle does not fit the context. The context is not cleared between
  // calls: the copy blend replaces the drawn part.
  std::shared_ptr<const imaging::Bitmap> newCGImageWithCIImage(const imaging::ExtentImagePtr& image);
  std::shared_ptr<const imaging::Bitmap> newCGImageWithCIImage(const imaging::ExtentImagePtr& image,
                                                               const foundation::Rect& fromRect);

  // Made on first use: bits per component = colorDepth (1 draws at 8), the
  // whole pixels of maxImageSize, rows of the usual 16-byte multiple, copy
  // blend. Nothing (logged) when it cannot be made.
  const std::shared_ptr<imaging::BitmapContext>& backingContext();
  const std::shared_ptr<imaging::RenderContext>& context();

 private:
  foundation::Size maxImageSize_;
  unsigned colorDepth_;
  std::shared_ptr<imaging::BitmapContext> backingContext_;
  std::shared_ptr<imaging::RenderContext> context_;
};
