// The crop rectangle engine: the per-mode offsets, minimum checks and ratio
// sides of a drag, the constrained corner drag along the ratio's diagonal,
// and the whole-rectangle operations built on scaling about the centre and
// fitting into the image or its extent.
#include "lumiro/pages/SCCropRect.h"

#include <cmath>

#include "lumiro/pages/SCGeometricUtility.h"

using foundation::AffineTransform;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

// Computes new crop rectangles for drags and for operations on the whole rectangle, and stores
// them through setRect, which announces "rect". A drag enters at expectedCropRectForLocation,
// which takes the free or the ratio-keeping path; both start from rect_ and apply the offset and
// then the minimum check, and the second also derives the other side from the ratio. The other
// operations scale about the centre, raise the result to the minimal size and fit it with
// scaledRect or enclosedByBoundsExtentRect. Rotating and straightening also change bounds_, so
// values that belong to the old angle must be read before it is set.
constexpr double kPi = 3.141592653589793;
constexpr double kTolerance = kSCGeometricTolerance;
// Each pass of the edge loop in enclosedByBoundsExtentRect puts one edge on
// the extent's edge; with both dimensions fitting two passes settle it.
constexpr int kMaxEnclosingPasses = 8;

// A corner mode passes one horizontal and one vertical test, which is how a corner drag moves two
// edges, while an edge mode passes a single one.
bool dragsMinX(SCRectUpdateMode mode) {
  return mode == SCRectUpdateModeLeftEdge || mode == SCRectUpdateModeLeftTopCorner ||
         mode == SCRectUpdateModeLeftBottomCorner;
}
bool dragsMaxX(SCRectUpdateMode mode) {
  return mode == SCRectUpdateModeRightEdge || mode == SCRectUpdateModeRightTopCorner ||
         mode == SCRectUpdateModeRightBottomCorner;
}
bool dragsMinY(SCRectUpdateMode mode) {
  return mode == SCRectUpdateModeBottomEdge || mode == SCRectUpdateModeLeftBottomCorner ||
         mode == SCRectUpdateModeRightBottomCorner;
}
// The top edge is the one at maxY: y grows upwards here.
bool dragsMaxY(SCRectUpdateMode mode) {
  return mode == SCRectUpdateModeTopEdge || mode == SCRectUpdateModeLeftTopCorner ||
         mode == SCRectUpdateModeRightTopCorner;
}
bool isCorner(SCRectUpdateMode mode) {
  // Relies on the four corner modes having consecutive values, with the left top first and the
  // right bottom last.
  return mode >= SCRectUpdateModeLeftTopCorner && mode <= SCRectUpdateModeRightBottomCorner;
}
// Corners on the diagonal from the lower left to the upper right.
bool onRisingDiagonal(SCRectUpdateMode mode) {
  return mode == SCRectUpdateModeLeftBottomCorner || mode == SCRectUpdateModeRightTopCorner;
}
// Above 0, or within the tolerance of it.
bool nonNegative(double value) { return value > 0 || std::fabs(value) < kTolerance; }

}  // namespace

std::shared_ptr<SCCropRect> SCCropRect::initWithRect(const Rect& rect, std::shared_ptr<SCBounds> bounds,
                                                     double minimalEdgeLenght) {
  // An empty rectangle is refused because the constructor divides by its height. The negated
  // comparison turns away a NaN length too.
  if (!bounds || !(minimalEdgeLenght > 0) || rect.isEmpty()) return nullptr;
  return std::shared_ptr<SCCropRect>(new SCCropRect(rect, std::move(bounds), minimalEdgeLenght));
}

SCCropRect::SCCropRect(const Rect& rect, std::shared_ptr<SCBounds> bounds, double minimalEdgeLenght)
    : rect_(rect), bounds_(std::move(bounds)), minimalEdgeLenght_(minimalEdgeLenght),
      aspectRatio_(rect.width() / rect.height()) {}

void SCCropRect::setRect(const Rect& rect) { setAutomatically("rect", rect_, rect); }

void SCCropRect::setAspectRatio(double ratio) {
  // A ratio near 0 is refused, as sides are divided by it, and so is NaN. The old ratio then
  // stays.
  if (!(std::fabs(ratio) > kTolerance)) return;
  aspectRatio_ = ratio;
  // With the flag off the ratio is just remembered, and takes effect when
  // setShouldApplyAspectRatio turns it on.
  if (shouldApplyAspectRatio_) updateCropRectWithAspectRatio(ratio);
}

void SCCropRect::setShouldApplyAspectRatio(bool apply) {
  // Set before the update, because the minimum check inside it asks minimalSizeWithAspectRatio,
  // which reads this flag.
  shouldApplyAspectRatio_ = apply;
  if (apply) updateCropRectWithAspectRatio(aspectRatio_);
}

Size SCCropRect::minimalSizeWithAspectRatio(double ratio) const {
  const double m = minimalEdgeLenght_;
  // The shorter side gets the minimal length: with m = 10 a ratio of 0.5 gives 10 by 20, and a
  // ratio of 2 gives 20 by 10.
  if (ratio > 0 && shouldApplyAspectRatio_) return ratio <= 1 ? Size{m, m / ratio} : Size{m * ratio, m};
  return {m, m};
}

// ---- the building blocks of a drag

Rect SCCropRect::updateRectWithHorizontalOffset(const Rect& rect, double offset, SCRectUpdateMode mode) const {
  Rect r = rect;
  if (mode == SCRectUpdateModeMoving) {
    r.origin.x += offset;
  } else if (dragsMinX(mode)) {
    // Origin and width change by opposite amounts, so the right edge stays where it is.
    r.origin.x += offset;
    r.size.width -= offset;
  } else if (dragsMaxX(mode)) {
    r.size.width += offset;
  }
  // The check comes after the offset and does nothing for a move, which leaves the size alone.
  return validateWidthOfRect(r, mode);
}

Rect SCCropRect::updateRectWithVerticalOffset(const Rect& rect, double offset, SCRectUpdateMode mode) const {
  Rect r = rect;
  if (mode == SCRectUpdateModeMoving) {
    r.origin.y += offset;
  } else if (dragsMinY(mode)) {
    r.origin.y += offset;
    r.size.height -= offset;
  } else if (dragsMaxY(mode)) {
    r.size.height += offset;
  }
  return validateHeightOfRect(r, mode);
}

// A drag past the opposite edge leaves the minimal size against that edge.
Rect SCCropRect::validateWidthOfRect(const Rect& rect, SCRectUpdateMode mode) const {
  const double minWidth = minimalSize().width;
  if (!(rect.width() < minWidth)) return rect;
  Rect r = rect;
  if (dragsMinX(mode)) {
    // Measured back from the right edge: a rectangle from 0 to 100 whose left edge is dragged by
    // 95 has x = 95 and width 5; with a minimum of 10 it becomes x = 90, width 10, still ending at
    // 100.
    r.origin.x = r.origin.x + r.size.width - minWidth;
    r.size.width = minWidth;
  } else if (dragsMaxX(mode)) {
    r.size.width = minWidth;
  }
  return r;
}

Rect SCCropRect::validateHeightOfRect(const Rect& rect, SCRectUpdateMode mode) const {
  const double minHeight = minimalSize().height;
  if (!(rect.height() < minHeight)) return rect;
  Rect r = rect;
  if (dragsMinY(mode)) {
    // As for the width, the top edge is held while the bottom one gives way, so the origin must be
    // computed before the height is replaced.
    r.origin.y = r.origin.y + r.size.height - minHeight;
    r.size.height = minHeight;
  } else if (dragsMaxY(mode)) {
    r.size.height = minHeight;
  }
  return r;
}

// An edge drag stays centred on the other axis; a corner drag keeps the
// opposite corner where it was.
Rect SCCropRect::adjustWidthOfRect(const Rect& rect, SCRectUpdateMode mode) const {
  Rect r = rect;
  const double width = r.size.height * aspectRatio_;
  if (mode == SCRectUpdateModeBottomEdge || mode == SCRectUpdateModeTopEdge) {
    // Half the growth goes to each side. At a ratio of 1.5, a height dragged from 100 to 120
    // widens 150 to 180, and x moves left by 15.
    r.origin.x -= (width - r.size.width) / 2;
    r.size.width = width;
  } else if (isCorner(mode) && dragsMinX(mode)) {
    // Uses the old width to find the right edge, so it has to precede the assignment below.
    r.origin.x = r.origin.x + r.size.width - width;
    r.size.width = width;
  } else if (isCorner(mode)) {
    // A corner on the right needs no new origin, as the left edge is the one that stays.
    r.size.width = width;
  }
  return r;
}

Rect SCCropRect::adjustHeightOfRect(const Rect& rect, SCRectUpdateMode mode) const {
  // The height is found by dividing by the ratio, so a ratio that is not positive leaves the
  // rectangle as it came.
  if (!(aspectRatio_ > 0)) return rect;
  Rect r = rect;
  const double height = r.size.width / aspectRatio_;
  if (mode == SCRectUpdateModeLeftEdge || mode == SCRectUpdateModeRightEdge) {
    r.origin.y -= (height - r.size.height) / 2;
    r.size.height = height;
  } else if (isCorner(mode) && dragsMinY(mode)) {
    r.origin.y = r.origin.y + r.size.height - height;
    r.size.height = height;
  } else if (isCorner(mode)) {
    r.size.height = height;
  }
  return r;
}

Rect SCCropRect::verticalDrives(const Rect& rect, double dy, SCRectUpdateMode mode) const {
  // The minimum check runs inside the offset step, before the width is derived, so a height held
  // at its minimum still gets a width that matches the ratio.
  return adjustWidthOfRect(updateRectWithVerticalOffset(rect, dy, mode), mode);
}

Rect SCCropRect::horizontalDrives(const Rect& rect, double dx, SCRectUpdateMode mode) const {
  return adjustHeightOfRect(updateRectWithHorizontalOffset(rect, dx, mode), mode);
}

Point SCCropRect::translatePointToCropRectCoordinateSystem(Point point, SCRectUpdateMode mode) const {
  const double u = point.x - rect_.midX(), v = point.y - rect_.midY();
  if (!isCorner(mode)) return {u, v};
  // After the turn, x is the signed distance from the dragged corner's diagonal, which
  // updateConstrainedRectForLocation uses to tell the sides apart. For a rising diagonal with q =
  // 2, the point (2, 1) from the centre lies on it: 2 - 1 * 2 = 0.
  const double q = aspectRatio_, norm = std::sqrt(1 + q * q);
  // Turned by +atan q for the rising diagonal, by -atan q for the other.
  if (onRisingDiagonal(mode)) return {(u - v * q) / norm, (u * q + v) / norm};
  return {(u + v * q) / norm, (v - u * q) / norm};
}

Point SCCropRect::crossingPointOnMovingToLocation(Point location, Point initialLocation, SCRectUpdateMode mode) const {
  if (!isCorner(mode)) return {0, 0};
  // The diagonal's slope is height over width, the inverse of the ratio, and negative for the
  // falling one.
  const double k = onRisingDiagonal(mode) ? 1 / aspectRatio_ : -1 / aspectRatio_;
  const double cornerX = onRisingDiagonal(mode) ? rect_.maxX() : rect_.minX();
  // Both diagonals end in a top corner, the right one when rising and the left one when falling,
  // so maxY with that corner's x fixes the intercept.
  const double b0 = rect_.maxY() - k * cornerX;
  const Point s = initialLocation, c = location;
  // A vertical drag has no slope to compute; its crossing is the diagonal's height at that x.
  if (std::fabs(s.x - c.x) < kTolerance) return {c.x, k * c.x + b0};
  const double m = (s.y - c.y) / (s.x - c.x);
  // Intercept of the line through both locations: from (1, 3) to (3, 7) the slope is 2 and n is (7
  // - 9) / -2 = 1.
  const double n = (s.x * c.y - c.x * s.y) / (s.x - c.x);
  // A drag along the diagonal never crosses it: the location itself.
  if (!(std::fabs(k - m) > 0)) return location;
  const double x = (n - b0) / (k - m);
  return {x, k * x + b0};
}

Rect SCCropRect::updateRegularRectForLocation(Point location, Point initialLocation, SCRectUpdateMode mode) const {
  const double dx = location.x - initialLocation.x, dy = location.y - initialLocation.y;
  switch (mode) {
    case SCRectUpdateModeMoving:
    case SCRectUpdateModeLeftTopCorner:
    case SCRectUpdateModeLeftBottomCorner:
    case SCRectUpdateModeRightTopCorner:
    case SCRectUpdateModeRightBottomCorner:
      // The two offsets touch different fields, so for a free drag they can be chained, each with
      // its own minimum check.
      return updateRectWithVerticalOffset(updateRectWithHorizontalOffset(rect_, dx, mode), dy, mode);
    case SCRectUpdateModeBottomEdge:
    case SCRectUpdateModeTopEdge:
      return updateRectWithVerticalOffset(rect_, dy, mode);
    case SCRectUpdateModeLeftEdge:
    case SCRectUpdateModeRightEdge:
      return updateRectWithHorizontalOffset(rect_, dx, mode);
    default:
      // A mode that is none of these leaves the rectangle unchanged.
      return rect_;
  }
}

Rect SCCropRect::updateConstrainedRectForLocation(Point location, Point initialLocation,
                                                  SCRectUpdateMode mode) const {
  const double dx = location.x - initialLocation.x, dy = location.y - initialLocation.y;
  switch (mode) {
    case SCRectUpdateModeMoving:
      return updateRectWithVerticalOffset(updateRectWithHorizontalOffset(rect_, dx, mode), dy, mode);
    case SCRectUpdateModeBottomEdge:
    case SCRectUpdateModeTopEdge:
      return verticalDrives(rect_, dy, mode);
    case SCRectUpdateModeLeftEdge:
    case SCRectUpdateModeRightEdge:
      return horizontalDrives(rect_, dx, mode);
    default:
      break;
  }
  if (!isCorner(mode)) return rect_;
  // Which side of the dragged corner's diagonal the drag starts and ends on
  // decides whether the horizontal or the vertical movement drives the size;
  // a drag across the diagonal is split at the crossing.
  const bool left = dragsMinX(mode);
  const double a = translatePointToCropRectCoordinateSystem(initialLocation, mode).x;
  const double b = translatePointToCropRectCoordinateSystem(location, mode).x;
  // The driving axis is the one along which the pointer lies further out from the diagonal. Right
  // of the rising diagonal, the right top corner follows the horizontal movement and the left
  // bottom corner the vertical one.
  if (nonNegative(a) && nonNegative(b)) return left ? verticalDrives(rect_, dy, mode) : horizontalDrives(rect_, dx, mode);
  if (a < 0 && b < 0) return left ? horizontalDrives(rect_, dx, mode) : verticalDrives(rect_, dy, mode);
  const Point c = crossingPointOnMovingToLocation(location, initialLocation, mode);
  // The first leg uses the axis that belongs to the starting side. A left corner starting at a
  // negative distance is driven horizontally up to the crossing and vertically from there.
  const bool horizontalFirst = (a < 0 && b > 0) == left;
  if ((a < 0 && b > 0) || (a > 0 && b < 0)) {
    // The first leg runs from the start to the crossing, and the second continues from its result
    // to the final location, so neither part of the drag is counted twice.
    if (horizontalFirst)
      return verticalDrives(horizontalDrives(rect_, c.x - initialLocation.x, mode), location.y - c.y, mode);
    return horizontalDrives(verticalDrives(rect_, c.y - initialLocation.y, mode), location.x - c.x, mode);
  }
  return rect_;
}

Rect SCCropRect::expectedCropRectForLocation(Point location, Point initialLocation, SCRectUpdateMode mode) const {
  // Both conditions are needed: the ratio is kept in aspectRatio_ even while it is not being
  // applied.
  if (aspectRatio_ > 0 && shouldApplyAspectRatio_) return updateConstrainedRectForLocation(location, initialLocation, mode);
  return updateRegularRectForLocation(location, initialLocation, mode);
}

void SCCropRect::updateCropRectForLocation(Point location, Point initialLocation, SCRectUpdateMode mode) {
  // The result becomes the base of the next call, so initialLocation must be the point that
  // belongs to the current rect_. Repeating a call with the same two points applies the offset
  // again.
  setRect(expectedCropRectForLocation(location, initialLocation, mode));
}

// ---- whole-rectangle operations

AffineTransform SCCropRect::transformToScaleXBy(double sx, double sy, Point point) {
  // Keeps the given point fixed: it is brought to the origin, the scaling happens there, and it is
  // put back.
  return AffineTransform::makeTranslation(-point.x, -point.y).scaledBy(sx, sy).translatedBy(point.x, point.y);
}

// A positive amount moves outwards past the named edge and a negative one inwards: -5 at
// NSMinXEdge moves 5 to the right. enclosedByBoundsExtentRect passes negative offsets directly for
// this reason.
AffineTransform SCCropRect::transformToTranslateBy(double amount, unsigned edge) {
  switch (edge) {
    case NSMinXEdge:
      return AffineTransform::makeTranslation(-amount, 0);
    case NSMinYEdge:
      return AffineTransform::makeTranslation(0, -amount);
    case NSMaxXEdge:
      return AffineTransform::makeTranslation(amount, 0);
    case NSMaxYEdge:
      return AffineTransform::makeTranslation(0, amount);
    default:
      return AffineTransform::identity();
  }
}

Rect SCCropRect::scaled(const Rect& rect, double sx, double sy) {
  return transformToScaleXBy(sx, sy, rect.center()).apply(rect);
}

void SCCropRect::updateCropRectWithAspectRatio(double q) {
  const double w = rect_.width(), h = rect_.height();
  if (!(w > 0) || !(h > 0)) return;
  const double c = w / h;
  // Leaves the rectangle alone when it already has the ratio, which also spares observers an
  // announcement.
  if (!(std::fabs(c - q) > kTolerance) || !(std::fabs(q) > kTolerance)) return;
  double sx = 1, sy = 1;
  // In each case the longer side's length is kept as the longer side of the new shape. A rectangle
  // of 100 by 200 set to ratio 2 has sx = 2 and sy = 0.5 and becomes 200 by 100; set to 0.8 it
  // becomes 160 by 200.
  if (c <= 1 && q <= 1) {
    sx = h * q / w;  // the height stays
  } else if (c >= 1 && q >= 1) {
    sy = w / (q * h);  // the width stays
  } else if (c < 1 && q > 1) {
    sx = h / w, sy = 1 / q;  // the old height becomes the width
  } else {
    sx = q, sy = w / h;  // the old width becomes the height
  }
  // The fit into the extent comes last, because raising the rectangle to its minimal size may push
  // it over an edge.
  setRect(enclosedByBoundsExtentRect(validatedAgainstMinimalSizeRect(scaled(rect_, sx, sy))));
}

void SCCropRect::rotateLeft() {
  // Read before the angle changes, since the turned position is computed from the old extent. In
  // an extent of 400 by 300, the rectangle at (10, 20) of 100 by 50 goes to x = 300 - 20 - 50 =
  // 230, y = 10, and is 50 by 100.
  const Size extent = bounds_->extentSize();
  const Rect r = rect_;
  const Rect turned(extent.height - r.minY() - r.height(), r.minX(), r.height(), r.width());
  // The bounds turn before the rectangle is stored, so an observer of "rect" finds both in the new
  // orientation.
  bounds_->setRotationAngle(bounds_->rotationAngle() + 90);
  setRect(turned);
}

void SCCropRect::rotateRight() {
  const Size extent = bounds_->extentSize();
  const Rect r = rect_;
  // Undoes rotateLeft: in the turned extent of 300 by 400, (230, 10) of 50 by 100 goes back to x =
  // 10, y = 300 - 230 - 50 = 20, and is 100 by 50.
  const Rect turned(r.minY(), extent.width - r.minX() - r.width(), r.height(), r.width());
  bounds_->setRotationAngle(bounds_->rotationAngle() - 90);
  setRect(turned);
}

void SCCropRect::updateCropRectOnRotatingBoundsByAngle(double degrees) {
  // Centre and origin are taken into image coordinates under the old angle; after
  // setStraightenAngle the transform would give other points.
  const AffineTransform toImage = bounds_->transformToBoundsCoordinates();
  const Point c0 = toImage.apply(rect_.center());
  const Point o0 = toImage.apply(rect_.origin);
  const double s0 = bounds_->straightenAngle() * kPi / 180;
  bounds_->setStraightenAngle(degrees);
  // The same size, centred on the same point of the image.
  const Point offset = AffineTransform::makeRotation(s0 - degrees * kPi / 180).apply(Point{o0.x - c0.x, o0.y - c0.y});
  const Point origin = bounds_->transformToBoundsExtentCoordinates().apply(Point{c0.x + offset.x, c0.y + offset.y});
  const Rect moved(origin, rect_.size);
  // Shrinking about the centre is a way in just while the centre lies on the image. Otherwise the
  // rectangle is moved inside the extent.
  if (canScaleRect(moved, *bounds_)) {
    setRect(scaledRect(moved, *SCBounds::boundsWithSize(bounds_->extentSize())));
  } else {
    setRect(enclosedByBoundsExtentRect(moved));
  }
}

void SCCropRect::scaleToFitBounds() { setRect(scaledRect(rect_, *bounds_)); }

void SCCropRect::scaleXBy(double sx, double sy) {
  // Two factors that are practically 1 change nothing, so neither the fitting nor an announcement
  // takes place.
  if (!(std::fabs(sx - 1) > kTolerance) && !(std::fabs(sy - 1) > kTolerance)) return;
  setRect(scaledRect(scaled(rect_, sx, sy), *SCBounds::boundsWithSize(bounds_->extentSize())));
}

Rect SCCropRect::rectForReset() const {
  const Size adjusted = bounds_->adjustedSize(), extent = bounds_->extentSize();
  // The image's adjusted size, centred in the extent, is the starting point, which scaledRect then
  // fits and checks against the minimum.
  const Rect centred((extent.width - adjusted.width) / 2, (extent.height - adjusted.height) / 2, adjusted.width,
                     adjusted.height);
  return scaledRect(centred, *SCBounds::boundsWithSize(extent));
}

void SCCropRect::resetToBoundsSize() { setRect(rectForReset()); }

// Compares with the rectangle a reset would give at this moment, so a changed angle is taken into
// account without stored state.
bool SCCropRect::isResetAvailable() const { return !SCGeometricUtility::NSRect(rect_, rectForReset()); }

bool SCCropRect::fitsMinSize() const { return std::fabs(scaleFactorToFitMinSize() - 1) < kTolerance; }

// ---- building operations

double SCCropRect::scaleFactorToFitMinSizeForRect(const Rect& rect) const {
  if (!(rect.width() > 0) || !(rect.height() > 0)) return 1;
  // Uses the rectangle's own ratio and not aspectRatio_, so that the minimum has the shape being
  // checked.
  const Size minimal = minimalSizeWithAspectRatio(rect.width() / rect.height());
  const double sx = minimal.width / rect.width(), sy = minimal.height / rect.height();
  if (sx < 1 && sy < 1) return 1;
  // The larger factor brings both sides up to the minimum. Without an applied ratio and with a
  // minimum of 10, 5 by 20 gives 2 and 0.5, so the factor is 2 and the result 10 by 40.
  return sx > sy ? sx : sy;
}

Rect SCCropRect::validatedAgainstMinimalSizeRect(const Rect& rect) const {
  const double factor = scaleFactorToFitMinSizeForRect(rect);
  // One factor for both sides keeps the ratio, and as it is not below 1 this step does not shrink.
  if (std::fabs(factor - 1) > kTolerance) return scaled(rect, factor, factor);
  return rect;
}

bool SCCropRect::canScaleRect(const Rect& rect, const SCBounds& bounds) {
  const Point centre = bounds.transformToBoundsCoordinates().apply(rect.center());
  const Size adjusted = bounds.adjustedSize();
  return Rect(0, 0, adjusted.width, adjusted.height).contains(centre);
}

double SCCropRect::scaleFactorForRect(const Rect& rect, const SCBounds& bounds) {
  if (!canScaleRect(rect, bounds)) return 1;
  const Rect b = bounds.transformToBoundsCoordinates().apply(rect);
  const SCMinimalOffsetInfo info = bounds.minimalOffsetInfoForRect(rect);
  // The overhang is compared with the side that runs across the offending edge: the height for the
  // bottom and top, the width for the others.
  const double d = (info.edge == NSMinYEdge || info.edge == NSMaxYEdge) ? b.height() : b.width();
  // Scaling about the centre draws in both sides, hence the 2. With an offset of -10 on a width of
  // 100 the factor is 0.8, and the 80 that remain end right at the edge.
  if (std::fabs(d) > kTolerance && info.offset < 0) return 1 - 2 * std::fabs(info.offset) / d;
  return 1;
}

Rect SCCropRect::scaledRect(const Rect& rect, const SCBounds& bounds) const {
  // The scalings below keep this centre, so it is taken once.
  const Point p = rect.center();
  Rect r = rect;
  double s = scaleFactorForRect(r, bounds);
  // A centre right on the image's edge would give a factor of 0 (nothing
  // left to scale): such a rectangle is left for the minimum check.
  if (s < 1 && std::fabs(1 - s) > kTolerance && s > kTolerance) r = transformToScaleXBy(s, s, p).apply(r);
  r = validatedAgainstMinimalSizeRect(r);
  // Measured again because the minimum check may have enlarged the rectangle past the image.
  s = scaleFactorForRect(r, bounds);
  const double m = minimalEdgeLenght_;
  // This time one side shrinks alone, so the ratio may give way. A rectangle already at the
  // minimal length on both sides is left as it is, even if it sticks out.
  if (s < 1 && 1 - s > kTolerance && s > kTolerance && !SCGeometricUtility::NSSize(r.size, Size{m, m})) {
    // A width that is already at the minimum is kept and the height shrinks; otherwise the width
    // does.
    if (std::fabs(r.width() - m) < kTolerance) {
      r = transformToScaleXBy(1, s, p).apply(r);
    } else {
      r = transformToScaleXBy(s, 1, p).apply(r);
    }
  }
  return r;
}

Rect SCCropRect::enclosedByBoundsExtentRect(const Rect& rect) const {
  if (rect.isEmpty()) return rect;
  const Size extent = bounds_->extentSize();
  const Size minimal = minimalSize();
  const Point p = rect.center();
  Rect r = rect;
  if (r.width() > extent.width) {
    // Both sides shrink alike to keep the ratio: in an extent of 300 by 200, 600 by 300 becomes
    // 300 by 150. If that takes the height below its minimum, the next step stretches the height
    // alone.
    r = transformToScaleXBy(extent.width / r.width(), extent.width / r.width(), p).apply(r);
    if (minimal.height > r.height()) r = transformToScaleXBy(1, minimal.height / r.height(), p).apply(r);
  }
  if (r.height() > extent.height) {
    r = transformToScaleXBy(extent.height / r.height(), extent.height / r.height(), p).apply(r);
    if (minimal.width > r.width()) r = transformToScaleXBy(minimal.width / r.width(), 1, p).apply(r);
  }
  // Only a minimal size larger than the extent leaves a dimension that does
  // not fit; pushing its edges in turn would never settle, so the rectangle
  // is centred in it and only the other dimension is moved inside.
  const bool fitsX = r.width() <= extent.width + kTolerance, fitsY = r.height() <= extent.height + kTolerance;
  if (!fitsX) r.origin.x = (extent.width - r.width()) / 2;
  if (!fitsY) r.origin.y = (extent.height - r.height()) / 2;
  // Upright bounds of the extent's size, so the offsets are measured against the extent and not
  // the tilted image.
  const auto plain = SCBounds::boundsWithSize(extent);
  for (int pass = 0; plain && pass < kMaxEnclosingPasses; ++pass) {
    const SCBounds::Offsets offsets = plain->offsetsForRect(r);
    int worst = -1;
    for (int edge = 0; edge < 4; ++edge) {
      const bool horizontal = edge == NSMinXEdge || edge == NSMaxXEdge;
      // A dimension that is too large has been centred and must not be picked, or its two edges
      // would push back and forth.
      if (horizontal ? !fitsX : !fitsY) continue;
      if (worst < 0 || offsets.value[edge] < offsets.value[worst]) worst = edge;
    }
    // Ends the loop when no edge sticks out by more than the tolerance. In an extent of 300 by
    // 200, a square of 100 at (-20, -5) moves right by 20, then up by 5, and the third pass stops
    // here.
    if (worst < 0 || !(offsets.value[worst] < -kTolerance)) break;
    r = transformToTranslateBy(offsets.value[worst], static_cast<unsigned>(worst)).apply(r);
  }
  return r;
}

const foundation::KeyValueClass& SCCropRect::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCCropRect>(Object::keyValueClass(), [](auto& c) {
    // Writes by key go through the setters, so they get the same checks and updates as direct
    // calls; the minimal length is registered for reading alone.
    c.property("rect", &SCCropRect::rect, &SCCropRect::setRect);
    c.property("aspectRatio", &SCCropRect::aspectRatio, &SCCropRect::setAspectRatio);
    c.property("shouldApplyAspectRatio", &SCCropRect::shouldApplyAspectRatio, &SCCropRect::setShouldApplyAspectRatio);
    c.property("minimalEdgeLenght", &SCCropRect::minimalEdgeLenght);
  });
  return cls;
}
