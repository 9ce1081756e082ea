// Composition, inversion and the bounding box of transformed rectangles.
#include "foundation/affine_transform.h"

#include <algorithm>
#include <cmath>

#include "foundation/strings.h"

namespace foundation {

// Built for row vectors, so the sine goes into b and its negative into c: a quarter turn gives
// about {0, 1, -1, 0} and takes (1, 0) to (0, 1).
AffineTransform AffineTransform::makeRotation(double radians) {
  const double s = std::sin(radians), c = std::cos(radians);
  return {c, s, -s, c, 0, 0};
}

// Order matters: a scale by 2 followed by a move of 3 gives tx = 3, while the move followed by the
// scale gives tx = 3 * 2 = 6.
AffineTransform AffineTransform::concatenating(const AffineTransform& t) const {
  // Row vectors: [x y 1] · this · then.
  return {a * t.a + b * t.c,           a * t.b + b * t.d,           c * t.a + d * t.c,
          c * t.b + d * t.d,           tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

std::optional<AffineTransform> AffineTransform::inverted() const {
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
  // Needs the inverted linear part already in r. For a scale of 2 with tx = 6, r.a is 0.5 and r.tx
  // becomes -3, so 6 maps back to 0.
  r.tx = -(tx * r.a + ty * r.c);
  r.ty = -(tx * r.b + ty * r.d);
  return r;
}

Rect AffineTransform::apply(const Rect& rect) const {
  const Rect r = rect.standardized();
  const Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                            apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  // Start from a real corner, not from zero, or a rectangle away from the origin would have its
  // box stretched to reach it.
  double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

std::string toString(const AffineTransform& t) {
  return format("[%g, %g, %g, %g, %g, %g]", t.a, t.b, t.c, t.d, t.tx, t.ty);
}

}  // namespace foundation
