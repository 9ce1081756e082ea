// Extent images (recipes of the imaging layer) drawn on a graphics context:
// the pixels of the part that shows are rendered at the size the drawing
// needs, through a render context, and drawn as a bitmap.
#pragma once

#include "appkit/graphics_context.h"
#include "imaging/extent_image.h"
#include "imaging/render_context.h"

namespace appkit {

// The image as a source for GraphicsContext::drawRenderedImage.
class ExtentImageSource : public RenderedImageSource {
 public:
  explicit ExtentImageSource(imaging::ExtentImagePtr image, imaging::RenderOptions options = {})
      : image_(std::move(image)), options_(options) {}
  foundation::Rect extent() const override;
  std::optional<imaging::Bitmap> renderRect(const foundation::Rect& rect, int pixelsWide, int pixelsHigh,
                                            foundation::Error* error) const override;

 private:
  imaging::ExtentImagePtr image_;
  imaging::RenderOptions options_;
};

// Draws the part fromRect of the image (its extent when of zero size) into
// inRect of the context's current coordinates; false when nothing could be
// drawn (an empty image or rectangle, a failed render).
bool drawExtentImage(GraphicsContext& context, const imaging::ExtentImagePtr& image, const foundation::Rect& inRect,
                     const foundation::Rect& fromRect = {},
                     CompositingOperation operation = CompositingOperation::SourceOver, double fraction = 1,
                     foundation::Error* error = nullptr);

}  // namespace appkit
