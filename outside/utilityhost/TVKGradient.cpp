// Gradients and the gradient view.
#include "utilityhost/TVKGradient.h"

#include "foundation/class_registry.h"

namespace {

// Paints a gradient behind a view's subviews, with the view registered by class name so that it
// can be found under it.
const foundation::ClassRegistration<TVKGradientView> kGradientViewClass{{.name = "TVKGradientView", .superclass = "NSView"}};

}  // namespace

TVKGradient::TVKGradient(std::vector<appkit::Color> colors, int direction)
    : colors_(colors), direction_(direction), gradient_(std::move(colors)) {}

void TVKGradient::drawInRect(const foundation::Rect& rect) const {
  // Angles count counter-clockwise from the x axis in y-up coordinates.
  gradient_.drawInRect(rect, direction_ == kTVKGradientDirectionHorizontal ? 0 : 90);
}

TVKGradientView::TVKGradientView(const foundation::Rect& frame) : appkit::View(frame) {}

void TVKGradientView::setGradient(std::shared_ptr<TVKGradient> gradient) {
  gradient_ = std::move(gradient);
  // Nothing is painted here; the change shows at the next redraw.
  setNeedsDisplay(true);
}

void TVKGradientView::drawRect(const foundation::Rect&) {
  // Uses the bounds, since fitting the gradient to a dirty part would squeeze all its colours into
  // it.
  if (gradient_) gradient_->drawInRect(bounds());
}
