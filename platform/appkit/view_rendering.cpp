// Drawing view trees, and rendering views and windows to pixels and PDF.
#include "appkit/view_rendering.h"

#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/errors.h"
#include "appkit/graphics_context.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "foundation/affine_transform.h"
#include "foundation/property_list.h"
#include "imaging/image_file.h"

namespace appkit {

using foundation::AffineTransform;
using foundation::Rect;

// Draws a view tree into a graphics context, parent before children, and wraps that in bitmap, PNG
// and PDF output. drawView recurses with the dirty rectangle converted into each subview's
// coordinates, while nested state scopes let transform, clip and alpha flow down but not sideways.
// drawWindow adds layout and background, and both renderWindow and writeWindowPDF go through it.
void drawView(View& view, const Rect& rect, GraphicsContext& context, bool clipToBounds) {
  if (view.isHidden()) return;
  const Rect dirty = clipToBounds ? rect.intersection(view.bounds()) : rect.standardized();
  if (dirty.isEmpty()) return;
  auto self = context.shared_from_this();
  CurrentContextScope current(self);
  GraphicsStateScope state(&context);
  context.setFlipped(view.isFlipped());
  // Multiplies into the inherited alpha, so a view at 0.5 inside another at 0.5 draws at 0.25.
  if (view.alphaValue() < 1) context.setAlpha(context.alpha() * view.alphaValue());
  context.clipToPath(BezierPath::bezierPathWithRect(dirty));
  {
    // Undoes whatever state drawRect changes, so the subviews start from this view's own
    // transform, clip and alpha.
    GraphicsStateScope own(&context);
    view.drawRect(dirty);
  }
  view.setNeedsDisplay(false);
  // A copy, so a subview that changes the tree while drawing neither breaks the loop nor frees a
  // view still to be drawn.
  const auto subviews = view.subviews();
  for (const auto& sub : subviews) {
    if (sub->isHidden()) continue;
    const AffineTransform toSuper = sub->transformToSuperview();
    auto inverse = toSuper.inverted();
    if (!inverse) continue;
    // For an unscaled, unflipped subview at (10, 10) sized 50 x 50, a dirty (0, 0, 30, 30) becomes
    // (-10, -10, 30, 30), cut to (0, 0, 20, 20).
    const Rect subRect = inverse->apply(dirty).intersection(sub->bounds());
    if (subRect.isEmpty()) continue;
    GraphicsStateScope subState(&context);
    context.concat(toSuper);
    drawView(*sub, subRect, context);
  }
}

std::optional<imaging::Bitmap> renderView(View& view, const Rect& rect, double scale, foundation::Error* error) {
  const Rect r = rect.isEmpty() ? view.bounds() : rect.standardized();
  if (r.isEmpty() || !(scale > 0) || !std::isfinite(scale)) {
    foundation::setError(error, appkitError(kDrawingError, "There is nothing of the view to render."));
    return std::nullopt;
  }
  // The small subtraction keeps rounding noise from adding a pixel: 200.0000000001 gives 200,
  // while a real fraction such as 200.5 still gives 201.
  const int w = static_cast<int>(std::ceil(r.width() * scale - 1e-9));
  const int h = static_cast<int>(std::ceil(r.height() * scale - 1e-9));
  auto context = GraphicsContext::bitmapContext(w, h, scale, error);
  if (!context) return std::nullopt;
  // The bitmap's y-up points → the view's coordinates (flipped ones turned).
  if (view.isFlipped())
    context->concat(AffineTransform{1, 0, 0, -1, -r.minX(), r.maxY()});
  else
    context->concat(AffineTransform::makeTranslation(-r.minX(), -r.minY()));
  // By now r's lower left corner on the page is the origin: in a flipped view with r from y 20 to
  // 120, y 20 lands at 100 and y 120 at 0.
  drawView(view, r, *context);
  return context->bitmap(error);
}

void drawWindow(Window& window, GraphicsContext& context) {
  // Layout comes first because drawing reads the views' frames.
  window.layoutIfNeeded();
  const Rect area({0, 0}, window.frame().size);
  {
    CurrentContextScope current(context.shared_from_this());
    GraphicsStateScope state(&context);
    window.backgroundColor().setFill();
    // Copy replaces the pixels, so a translucent background colour does not blend with what was
    // there.
    rectFillUsingOperation(area, CompositingOperation::Copy);
  }
  if (auto content = window.contentView()) {
    GraphicsStateScope state(&context);
    context.concat(content->transformToSuperview());
    drawView(*content, content->bounds(), context);
  }
  window.clearNeedsDisplay();
}

std::optional<imaging::Bitmap> renderWindow(Window& window, double scale, foundation::Error* error) {
  const auto size = window.frame().size;
  // Written as negated comparisons so that NaN is refused too.
  if (!(size.width > 0) || !(size.height > 0) || !(scale > 0) || !std::isfinite(scale)) {
    foundation::setError(error, appkitError(kDrawingError, "The window has no area to render."));
    return std::nullopt;
  }
  auto context = GraphicsContext::bitmapContext(static_cast<int>(std::ceil(size.width * scale - 1e-9)),
                                                static_cast<int>(std::ceil(size.height * scale - 1e-9)), scale, error);
  if (!context) return std::nullopt;
  drawWindow(window, *context);
  return context->bitmap(error);
}

bool writeWindowPNG(Window& window, const std::string& path, double scale, foundation::Error* error) {
  auto pixels = renderWindow(window, scale, error);
  if (!pixels) return false;
  imaging::Image image{std::move(*pixels), {}};
  image.properties.format = imaging::ImageFormat::PNG;
  image.properties.pixelWidth = image.bitmap.width();
  image.properties.pixelHeight = image.bitmap.height();
  image.properties.hasAlpha = true;
  // Scale 2 gives 144 dpi, which keeps the image's nominal size equal to the window's in points.
  image.properties.dpiWidth = image.properties.dpiHeight = 72 * scale;
  imaging::WriteOptions options;
  options.format = imaging::ImageFormat::PNG;
  return imaging::writeImage(path, image, options, error);
}

bool writeWindowPDF(Window& window, const std::string& path, foundation::Error* error) {
  const auto size = window.frame().size;
  PDFDocument pdf;
  auto page = pdf.beginPage(size);
  if (!page) {
    foundation::setError(error, appkitError(kDrawingError, "The window has no area to render."));
    return false;
  }
  drawWindow(window, *page);
  page.reset();
  if (!pdf.finish(error)) return false;
  // Reached only once the document is complete, so a failed rendering leaves an existing file at
  // the path untouched.
  return foundation::writeFileAtomically(path, pdf.data().data(), pdf.data().size(), error);
}

}  // namespace appkit
