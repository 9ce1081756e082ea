// Affine transforms of the plane, for image geometry: rotations, translations
// and scales that map a point (x, y) to (a·x + c·y + tx, b·x + d·y + ty), and
// the bounding box of a transformed rectangle.
#pragma once

#include <optional>
#include <string>

#include "foundation/geometry.h"

namespace foundation {

struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static constexpr AffineTransform identity() { return {}; }
  // Counter-clockwise by `radians` about the origin (y upwards).
  static AffineTransform makeRotation(double radians);
  static constexpr AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static constexpr AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

  // This transform followed by `then`.
  AffineTransform concatenating(const AffineTransform& then) const;
  // Shorthands: this transform, then a translation, rotation or scale.
  AffineTransform translatedBy(double dx, double dy) const { return concatenating(makeTranslation(dx, dy)); }
  AffineTransform rotatedBy(double radians) const { return concatenating(makeRotation(radians)); }
  AffineTransform scaledBy(double sx, double sy) const { return concatenating(makeScale(sx, sy)); }
  // The transform that undoes this one; nothing when it is singular (or not finite).
  std::optional<AffineTransform> inverted() const;

  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The smallest rectangle holding the four transformed corners of the
  // (standardized) rectangle; an empty rectangle stays where it maps to with no size.
  Rect apply(const Rect& r) const;

  bool isIdentity() const { return *this == identity(); }
  bool operator==(const AffineTransform&) const = default;
};

// "[a, b, c, d, tx, ty]", for messages and tests.
std::string toString(const AffineTransform& t);

}  // namespace foundation
