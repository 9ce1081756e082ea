// Colours: components, named colours and setting them on the current context.
#include "appkit/color.h"

#include <algorithm>
#include <cmath>

#include "appkit/graphics_context.h"
#include "appkit/image.h"
#include "foundation/strings.h"

namespace appkit {

namespace {
// Stores colour components as given and limits them only when rgba() reads them, where 1.4 becomes
// 1 and an infinity or NaN becomes 0. The setters pass the whole colour, pattern included, to the
// current graphics context and do nothing without one.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
}  // namespace

Color Color::colorWithCalibratedWhite(double white, double alpha) {
  Color c;
  c.space_ = Space::Gray;
  // The grey is repeated so that readers of red, green and blue need not look at the space.
  c.rgb_ = {white, white, white};
  c.alpha_ = alpha;
  return c;
}

Color Color::colorWithCalibratedRed(double red, double green, double blue, double alpha) {
  Color c;
  c.space_ = Space::RGB;
  c.rgb_ = {red, green, blue};
  c.alpha_ = alpha;
  return c;
}

Color Color::colorWithPatternImage(std::shared_ptr<Image> image) {
  Color c;
  c.space_ = Space::Pattern;
  c.pattern_ = std::move(image);
  return c;
}

Color Color::colorWithAlphaComponent(double alpha) const {
  Color c = *this;
  // Replaces the alpha rather than multiplying it: 0.5 given 0.8 becomes 0.8. The space and the
  // pattern are kept.
  c.alpha_ = alpha;
  return c;
}

std::array<double, 4> Color::rgba() const {
  return {clamp01(rgb_[0]), clamp01(rgb_[1]), clamp01(rgb_[2]), clamp01(alpha_)};
}

void Color::set() const {
  if (auto c = GraphicsContext::currentContext()) {
    c->setFillColor(*this);
    c->setStrokeColor(*this);
  }
}

void Color::setFill() const {
  if (auto c = GraphicsContext::currentContext()) c->setFillColor(*this);
}

void Color::setStroke() const {
  if (auto c = GraphicsContext::currentContext()) c->setStrokeColor(*this);
}

bool Color::operator==(const Color& other) const {
  // Compares the stored values, so white as a grey differs from RGB 1 1 1 although both give the
  // same rgba(). Patterns match only when they share one image object.
  return space_ == other.space_ && rgb_ == other.rgb_ && alpha_ == other.alpha_ && pattern_ == other.pattern_;
}

std::string Color::description() const {
  switch (space_) {
    case Space::Gray:
      return foundation::format("gray %g alpha %g", rgb_[0], alpha_);
    case Space::RGB:
      return foundation::format("rgb %g %g %g alpha %g", rgb_[0], rgb_[1], rgb_[2], alpha_);
    case Space::Pattern: {
      // A pattern colour made with a null image reads as 0x0.
      const foundation::Size s = pattern_ ? pattern_->size() : foundation::Size{};
      return foundation::format("pattern %gx%g alpha %g", s.width, s.height, alpha_);
    }
  }
  return "?";
}

}  // namespace appkit
