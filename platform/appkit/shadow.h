// Shadows: an offset, a blur radius and a colour that the drawing after
// set() casts, until the graphics state is restored.
#pragma once

#include "appkit/color.h"
#include "foundation/geometry.h"

namespace appkit {

// Contract.
// - The offset is in base coordinates (y-up points, whatever the current
//   transform and flippedness); (0, -1) casts the shadow one point down.
// - Every fill, stroke, image and text drawn while the shadow is set first
//   paints its shape in the shadow colour at the offset. The blur is
//   approximated: radii up to 0.5 point are sharp; larger ones spread the
//   shape over a few offsets of the radius at shares of the alpha.
// - set() acts on the current context (nothing without one).
class Shadow {
 public:
  Shadow() = default;
  Shadow(foundation::Size offset, double blurRadius, const Color& color)
      : offset_(offset), blurRadius_(blurRadius), color_(color) {}

  foundation::Size shadowOffset() const { return offset_; }
  void setShadowOffset(foundation::Size offset) { offset_ = offset; }
  double shadowBlurRadius() const { return blurRadius_; }
  void setShadowBlurRadius(double radius) { blurRadius_ = radius; }
  // Black at alpha 1/3 unless set.
  const Color& shadowColor() const { return color_; }
  void setShadowColor(const Color& color) { color_ = color; }

  void set() const;
  bool operator==(const Shadow& other) const {
    return offset_ == other.offset_ && blurRadius_ == other.blurRadius_ && color_ == other.color_;
  }

 private:
  foundation::Size offset_;
  double blurRadius_ = 0;
  Color color_ = Color::colorWithCalibratedWhite(0, 1.0 / 3);
};

}  // namespace appkit
