// The validation strategies: the inclined geometry, the collision measure
// and the per-mode corrections, all run through one bounded loop. A
// correction that would divide by (nearly) zero is not made: those rows
// belong to inclined rectangles and an edge the drag does not move, where
// the push has no direction.
#include "lumiro/pages/SCBaseValidationStrategy.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lumiro/pages/SCGeometricUtility.h"

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEpsilon = kSCGeometricTolerance;

// n / d, or nothing when d is within the tolerance of 0.
std::optional<double> quotient(double n, double d) {
  // The negated comparison also turns away a NaN divisor, which a plain d < kEpsilon would let
  // through.
  if (!(std::fabs(d) >= kEpsilon)) return std::nullopt;
  return n / d;
}

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::shared_ptr<SCBaseValidationStrategy> SCBaseValidationStrategy::strategyWithExternalRect(
    const Rect& externalRect, double inclination, Size minimalRectSize) {
  if (externalRect == Rect() || minimalRectSize == Size()) return nullptr;
  return std::shared_ptr<SCBaseValidationStrategy>(
      new SCBaseValidationStrategy(externalRect, inclination, minimalRectSize));
}

// ---- inclined geometry

double SCBaseValidationStrategy::inclinationInRadians() const {
  // A negative inclination is replaced by its complement: -10 degrees becomes 80, and
  // actualExternalRect swaps the sides to match. For inclinations from -90 to 90 the angle
  // therefore lies between 0 and a right angle, so sine and cosine are not negative beyond
  // rounding error. The corrections below rely on that for their signs and for knowing which
  // corner meets which edge.
  const double t = inclination_ * kPi / 180;
  return inclination_ < 0 ? kPi / 2 - std::fabs(t) : t;
}

double SCBaseValidationStrategy::s() const { return std::sin(inclinationInRadians()); }
double SCBaseValidationStrategy::c() const { return std::cos(inclinationInRadians()); }

Rect SCBaseValidationStrategy::actualExternalRect() const {
  // This swap belongs with the complement angle in inclinationInRadians; changing one without the
  // other would describe a different rectangle.
  if (inclination_ < 0) return {0, 0, externalRect_.height(), externalRect_.width()};
  return externalRect_;
}

// Shifts down by sine times the width, then rotates by the inclination. With width 100 at 30
// degrees, (0, 50) goes to (0, 0) and (86.6, 0) goes to (100, 0). In the new system the inclined
// external rectangle is upright, so a collision is a plain comparison of edges.
Point SCBaseValidationStrategy::translatePointToExternalRectCoordinateSystem(Point point) const {
  const double sine = s(), cosine = c();
  const double y = point.y - sine * actualExternalRect().width();
  return {cosine * point.x - sine * y, sine * point.x + cosine * y};
}

// The extremes of a turned rectangle lie at its corners, so four points are enough. With sine and
// cosine not negative, its top left corner reaches furthest left, its bottom right furthest right,
// its top right furthest up and its bottom left furthest down. Each correction below follows from
// which of these corners the drag moves.
Rect SCBaseValidationStrategy::boundingRectForRect(const Rect& rect) const {
  const Point corners[4] = {
      translatePointToExternalRectCoordinateSystem({rect.minX(), rect.minY()}),
      translatePointToExternalRectCoordinateSystem({rect.minX(), rect.maxY()}),
      translatePointToExternalRectCoordinateSystem({rect.maxX(), rect.maxY()}),
      translatePointToExternalRectCoordinateSystem({rect.maxX(), rect.minY()}),
  };
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Reports just the largest overflow; smaller ones wait for a later pass of validate. With 3 at the
// left and 5 at the top, the top is handled first. On a tie the edge listed earlier wins.
SCCollisionInfo SCBaseValidationStrategy::collisionInfoForRect(const Rect& rect) const {
  const Rect b = boundingRectForRect(rect), e = actualExternalRect();
  const std::pair<SCCollisionEdge, double> overflows[4] = {
      {SCCollisionEdgeLeft, e.minX() - b.minX()},
      {SCCollisionEdgeRight, b.maxX() - e.maxX()},
      {SCCollisionEdgeTop, b.maxY() - e.maxY()},
      {SCCollisionEdgeBottom, e.minY() - b.minY()},
  };
  SCCollisionInfo info;
  for (const auto& [edge, overflow] : overflows) {
    // Overflows under the tolerance count as contact; otherwise rounding noise would keep the loop
    // correcting. The negated test drops NaN as well.
    if (!(overflow > 0) || overflow < kEpsilon) continue;
    if (!info.overflow || overflow > *info.overflow) info = {edge, overflow};
  }
  return info;
}

// Without a delegate the answer is Rect(), which validate takes as a sign to return the location
// unchanged.
Rect SCBaseValidationStrategy::requestUpdatedRectForLocation(Point location) const {
  return delegate_ ? delegate_->updatedRectForIntermediateLocation(location) : Rect();
}

// ---- the loop

Point SCBaseValidationStrategy::validate(Point location, const Snap& snap, bool snapEnds,
                                         const Correction& correct) const {
  // Each pass asks the delegate for the rectangle the location would give, measures its worst
  // overflow and moves the location against it. Passes repeat because one correction treats one
  // edge, and the delegate may answer the new location with a rectangle that collides elsewhere.
  // The bound ends a run whose corrections do not settle.
  for (int pass = 0; pass < kSCMaxValidationPasses; ++pass) {
    const Rect r = requestUpdatedRectForLocation(location);
    if (r == Rect()) return location;
    if (snap) {
      // The snap puts the location on the edge or corner that r already has, so r is still used
      // for the collision test below, and the correction starts from the snapped location. With
      // snapEnds the snapped location is final and no collision is measured.
      if (auto snapped = snap(r, location)) {
        location = *snapped;
        if (snapEnds) return location;
      }
    }
    const SCCollisionInfo collision = collisionInfoForRect(r);
    if (collision.edge == SCCollisionEdgeNone) return location;
    const std::optional<Point> corrected = correct(collision, location);
    // A missing correction, a result that is not finite, or one that does not move the location
    // ends the loop with the last usable location.
    if (!corrected || !isFinite(*corrected) || *corrected == location) return location;
    location = *corrected;
  }
  // Reached when the passes are used up: the last corrected location is returned without being
  // measured again.
  return location;
}

namespace {

// The snap of a free drag: at the minimal width or height, the location
// goes onto the rectangle's dragged edge or corner, and validation goes on.
std::function<std::optional<Point>(const Rect&, Point)> baseSnap(Size minimal,
                                                                 std::function<Point(const Rect&, Point)> snapped) {
  // Once the rectangle has stopped at its minimal size, the pointer can be further along than the
  // edge. If the bottom edge rests at y 40 and the pointer is at 55, the location becomes 40, and
  // corrections then start from where the edge really is.
  return [minimal, snapped = std::move(snapped)](const Rect& r, Point p) -> std::optional<Point> {
    if (std::fabs(r.width() - minimal.width) < kEpsilon || std::fabs(r.height() - minimal.height) < kEpsilon)
      return snapped(r, p);
    return std::nullopt;
  };
}

Point withX(Point p, double x) { return {x, p.y}; }
Point withY(Point p, double y) { return {p.x, y}; }

}  // namespace

// A move shifts all corners alike, so the overflow is simply turned back from the external system
// into the caller's. At 30 degrees a left overflow of 10 moves the location by (8.66, -5), which
// is exactly 10 to the right along the inclined axes. Nothing is divided and the size does not
// change, so neither quotient nor a snap is needed.
Point SCBaseValidationStrategy::validateOnMovingToLocation(Point location, Point) {
  const double sine = s(), cosine = c();
  return validate(location, {}, false, [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
    const double v = *k.overflow;
    switch (k.edge) {
      case SCCollisionEdgeLeft:
        return Point{p.x + cosine * v, p.y - sine * v};
      case SCCollisionEdgeRight:
        return Point{p.x - cosine * v, p.y + sine * v};
      case SCCollisionEdgeTop:
        return Point{p.x - sine * v, p.y - cosine * v};
      case SCCollisionEdgeBottom:
        return Point{p.x + sine * v, p.y + cosine * v};
      default:
        return std::nullopt;
    }
  });
}

// ---- free edges: the edge pushed back by v / c, a side overflow by v / s

Point SCBaseValidationStrategy::validateOnResizingBottomEdgeToLocation(Point location, Point) {
  // Raising the bottom edge by d lowers the bottom overflow by cosine times d and the right
  // overflow by sine times d. At 30 degrees an overflow of 10 needs 11.55 for the bottom and 20
  // for the right. The left and top extremes belong to the upper corners, which this drag leaves
  // in place, so those collisions get no correction.
  const double sine = s(), cosine = c();
  return validate(location, baseSnap(minimalSize_, [](const Rect& r, Point p) { return withY(p, r.minY()); }), false,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    std::optional<double> d;
                    if (k.edge == SCCollisionEdgeBottom) d = quotient(*k.overflow, cosine);
                    if (k.edge == SCCollisionEdgeRight) d = quotient(*k.overflow, sine);
                    if (!d) return std::nullopt;
                    return withY(p, p.y + *d);
                  });
}

Point SCBaseValidationStrategy::validateOnResizingTopEdgeToLocation(Point location, Point) {
  // Lowering the top edge moves the two upper corners, which set the top and left extremes. The
  // location goes down by overflow over cosine for the top and over sine for the left.
  const double sine = s(), cosine = c();
  return validate(location, baseSnap(minimalSize_, [](const Rect& r, Point p) { return withY(p, r.maxY()); }), false,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    std::optional<double> d;
                    if (k.edge == SCCollisionEdgeTop) d = quotient(*k.overflow, cosine);
                    if (k.edge == SCCollisionEdgeLeft) d = quotient(*k.overflow, sine);
                    if (!d) return std::nullopt;
                    return withY(p, p.y - *d);
                  });
}

Point SCBaseValidationStrategy::validateOnResizingLeftEdgeToLocation(Point location, Point) {
  // Moving the left edge inwards moves the corners that set the left and bottom extremes, so only
  // those collisions are corrected. The push is to the right, hence the plus sign.
  const double sine = s(), cosine = c();
  return validate(location, baseSnap(minimalSize_, [](const Rect& r, Point p) { return withX(p, r.minX()); }), false,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    std::optional<double> d;
                    if (k.edge == SCCollisionEdgeLeft) d = quotient(*k.overflow, cosine);
                    if (k.edge == SCCollisionEdgeBottom) d = quotient(*k.overflow, sine);
                    if (!d) return std::nullopt;
                    return withX(p, p.x + *d);
                  });
}

Point SCBaseValidationStrategy::validateOnResizingRightEdgeToLocation(Point location, Point) {
  // The right edge carries the corners that set the right and top extremes. The push is to the
  // left, so the distance is subtracted.
  const double sine = s(), cosine = c();
  return validate(location, baseSnap(minimalSize_, [](const Rect& r, Point p) { return withX(p, r.maxX()); }), false,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    std::optional<double> d;
                    if (k.edge == SCCollisionEdgeRight) d = quotient(*k.overflow, cosine);
                    if (k.edge == SCCollisionEdgeTop) d = quotient(*k.overflow, sine);
                    if (!d) return std::nullopt;
                    return withX(p, p.x - *d);
                  });
}

// ---- free corners: two edges with a single term, and one whose push is
// split between x and y in proportion to the last step's movement (each
// part only under its condition).

Point SCBaseValidationStrategy::validateOnResizingLeftTopCornerToLocation(Point location, Point from) {
  // The bottom overflow comes from the bottom left corner, which this drag moves only in x, and
  // the top overflow from the top right corner, which it moves only in y. The left overflow comes
  // from the dragged corner itself, so x and y share that push. The right extreme is the fixed
  // opposite corner and gets no correction.
  const double sine = s(), cosine = c(), theta = inclinationInRadians();
  return validate(
      location, baseSnap(minimalSize_, [](const Rect& r, Point) { return Point{r.minX(), r.maxY()}; }), false,
      [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
        // from stays the same through the loop while p is the location corrected so far, so the
        // proportion of dx to dy is taken anew in each pass.
        const double v = *k.overflow, dx = std::fabs(p.x - from.x), dy = std::fabs(p.y - from.y);
        switch (k.edge) {
          case SCCollisionEdgeBottom:
            if (auto d = quotient(v, sine)) return withX(p, p.x + *d);
            return std::nullopt;
          case SCCollisionEdgeTop:
            if (auto d = quotient(v, cosine)) return withY(p, p.y - *d);
            return std::nullopt;
          case SCCollisionEdgeLeft: {
            // The two parts add up to the whole overflow. At 30 degrees with v 10, dx 3 and dy 4,
            // x moves 6.52 and y 8.70, and 0.866 × 6.52 + 0.5 × 8.70 gives 10 again. If the corner
            // has moved on neither axis, q stays equal to p and validate stops.
            Point q = p;
            if (dx >= kEpsilon)
              if (auto d = quotient(v, cosine + sine * dy / dx)) q.x = p.x + *d;
            // Without inclination a vertical move cannot reduce a left overflow, so the angle test
            // keeps y untouched there.
            if (dy >= kEpsilon && std::fabs(theta) > kEpsilon)
              if (auto d = quotient(v, cosine * dx / dy + sine)) q.y = p.y - *d;
            return q;
          }
          default:
            return std::nullopt;
        }
      });
}

Point SCBaseValidationStrategy::validateOnResizingLeftBottomCornerToLocation(Point location, Point from) {
  // Here the dragged corner sets the bottom extreme, so that push is the shared one. The right
  // overflow depends on the bottom edge alone and the left overflow on the left edge alone, which
  // gives the single terms.
  const double sine = s(), cosine = c(), theta = inclinationInRadians();
  return validate(
      location, baseSnap(minimalSize_, [](const Rect& r, Point) { return Point{r.minX(), r.minY()}; }), false,
      [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
        const double v = *k.overflow, dx = std::fabs(p.x - from.x), dy = std::fabs(p.y - from.y);
        switch (k.edge) {
          case SCCollisionEdgeRight:
            if (auto d = quotient(v, sine)) return withY(p, p.y + *d);
            return std::nullopt;
          case SCCollisionEdgeLeft:
            if (auto d = quotient(v, cosine)) return withX(p, p.x + *d);
            return std::nullopt;
          case SCCollisionEdgeBottom: {
            // At 30 degrees with dx equal to dy, an overflow of 10 moves both x and y by 7.32. The
            // angle test sits on x this time, because without inclination a sideways move does not
            // change a bottom overflow.
            Point q = p;
            if (dx >= kEpsilon && std::fabs(theta) > kEpsilon)
              if (auto d = quotient(v, cosine * dy / dx + sine)) q.x = p.x + *d;
            if (dy >= kEpsilon)
              if (auto d = quotient(v, cosine + sine * dx / dy)) q.y = p.y + *d;
            return q;
          }
          default:
            return std::nullopt;
        }
      });
}

Point SCBaseValidationStrategy::validateOnResizingRightTopCornerToLocation(Point location, Point from) {
  // The dragged corner sets the top extreme, and both its coordinates are pushed down in value.
  // The right overflow is answered by the right edge alone, the left overflow by the top edge
  // alone; the bottom extreme lies at the fixed corner.
  const double sine = s(), cosine = c(), theta = inclinationInRadians();
  return validate(
      location, baseSnap(minimalSize_, [](const Rect& r, Point) { return Point{r.maxX(), r.maxY()}; }), false,
      [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
        const double v = *k.overflow, dx = std::fabs(p.x - from.x), dy = std::fabs(p.y - from.y);
        switch (k.edge) {
          case SCCollisionEdgeRight:
            if (auto d = quotient(v, cosine)) return withX(p, p.x - *d);
            return std::nullopt;
          case SCCollisionEdgeLeft:
            if (auto d = quotient(v, sine)) return withY(p, p.y - *d);
            return std::nullopt;
          case SCCollisionEdgeTop: {
            Point q = p;
            if (dx >= kEpsilon && std::fabs(theta) > kEpsilon)
              if (auto d = quotient(v, cosine * dy / dx + sine)) q.x = p.x - *d;
            if (dy >= kEpsilon)
              if (auto d = quotient(v, cosine + sine * dx / dy)) q.y = p.y - *d;
            return q;
          }
          default:
            return std::nullopt;
        }
      });
}

Point SCBaseValidationStrategy::validateOnResizingRightBottomCornerToLocation(Point location, Point from) {
  // The dragged corner sets the right extreme, so its push goes left in x and up in y together.
  // The top overflow needs only the right edge, the bottom overflow only the bottom edge, and the
  // left extreme is fixed.
  const double sine = s(), cosine = c(), theta = inclinationInRadians();
  return validate(
      location, baseSnap(minimalSize_, [](const Rect& r, Point) { return Point{r.maxX(), r.minY()}; }), false,
      [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
        const double v = *k.overflow, dx = std::fabs(p.x - from.x), dy = std::fabs(p.y - from.y);
        switch (k.edge) {
          case SCCollisionEdgeTop:
            if (auto d = quotient(v, sine)) return withX(p, p.x - *d);
            return std::nullopt;
          case SCCollisionEdgeBottom:
            if (auto d = quotient(v, cosine)) return withY(p, p.y + *d);
            return std::nullopt;
          case SCCollisionEdgeRight: {
            Point q = p;
            if (dx >= kEpsilon)
              if (auto d = quotient(v, cosine + sine * dy / dx)) q.x = p.x - *d;
            if (dy >= kEpsilon && std::fabs(theta) > kEpsilon)
              if (auto d = quotient(v, cosine * dx / dy + sine)) q.y = p.y + *d;
            return q;
          }
          default:
            return std::nullopt;
        }
      });
}

// ---- the constrained strategy

std::shared_ptr<SCConstrainedValidationStrategy> SCConstrainedValidationStrategy::strategyWithExternalRect(
    const Rect& externalRect, double inclination, Size minimalRectSize, double aspectRatio) {
  // The negated test refuses a NaN ratio along with zero and negative ones, so the divisions by 2
  // * a below have a positive divisor.
  if (externalRect == Rect() || minimalRectSize == Size() || !(aspectRatio > 0)) return nullptr;
  return std::shared_ptr<SCConstrainedValidationStrategy>(
      new SCConstrainedValidationStrategy(externalRect, inclination, minimalRectSize, aspectRatio));
}

// The function returned keeps its own copy of the minimal size. Its callers pass true for
// snapEnds, so a rectangle at the minimal size ends validation with the snapped location.
SCBaseValidationStrategy::Snap SCConstrainedValidationStrategy::minimalSizeSnap(
    std::function<Point(const Rect&, Point)> snapped) const {
  const Size minimal = minimalSize();
  return [minimal, snapped = std::move(snapped)](const Rect& r, Point p) -> std::optional<Point> {
    if (SCGeometricUtility::NSSize(r.size, minimal)) return snapped(r, p);
    return std::nullopt;
  };
}

// A dragged edge changes the other dimension by the ratio, half on each
// side: overflows at the sides are converted through a and 2.

Point SCConstrainedValidationStrategy::validateOnResizingBottomEdgeToLocation(Point location, Point) {
  // Raising the bottom edge by d shortens the height by d and the width by a times d, so each side
  // moves in by a * d / 2. Every corner therefore moves, and all four collisions have a
  // correction. With no inclination and a 1.5, a left overflow of 3 gives d = 4: the width falls
  // by 6, and the left side moves in by 3.
  const double sine = s(), cosine = c(), a = aspectRatio_;
  return validate(location, minimalSizeSnap([](const Rect& r, Point p) { return withY(p, r.minY()); }), true,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    const double v = *k.overflow;
                    std::optional<double> d;
                    if (k.edge == SCCollisionEdgeLeft) d = quotient(v, cosine * a / 2);
                    if (k.edge == SCCollisionEdgeRight) d = quotient(v, cosine * a / 2 + sine);
                    if (k.edge == SCCollisionEdgeTop) d = quotient(v, sine * a / 2);
                    if (k.edge == SCCollisionEdgeBottom) d = quotient(v, sine * a / 2 + cosine);
                    if (!d) return std::nullopt;
                    return withY(p, p.y + *d);
                  });
}

Point SCConstrainedValidationStrategy::validateOnResizingTopEdgeToLocation(Point location, Point) {
  // The mirror of the bottom edge. The upper corners, which set the left and top extremes, move in
  // both directions and have two terms in their divisor; the lower corners move only sideways and
  // have one.
  const double sine = s(), cosine = c(), a = aspectRatio_;
  return validate(location, minimalSizeSnap([](const Rect& r, Point p) { return withY(p, r.maxY()); }), true,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    const double v = *k.overflow;
                    std::optional<double> d;
                    if (k.edge == SCCollisionEdgeLeft) d = quotient(v, cosine * a / 2 + sine);
                    if (k.edge == SCCollisionEdgeRight) d = quotient(2 * v, a * cosine);
                    if (k.edge == SCCollisionEdgeTop) d = quotient(v, sine * a / 2 + cosine);
                    if (k.edge == SCCollisionEdgeBottom) d = quotient(2 * v, a * sine);
                    if (!d) return std::nullopt;
                    return withY(p, p.y - *d);
                  });
}

Point SCConstrainedValidationStrategy::validateOnResizingLeftEdgeToLocation(Point location, Point) {
  // Here the width is dragged, so the height changes by d / a and each of the top and bottom edges
  // by d / (2 * a). With no inclination and a 2, a top overflow of 1 gives d = 4: the height falls
  // by 2 and the top edge by 1.
  const double sine = s(), cosine = c(), a = aspectRatio_;
  return validate(location, minimalSizeSnap([](const Rect& r, Point p) { return withX(p, r.minX()); }), true,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    const double v = *k.overflow;
                    std::optional<double> d;
                    if (k.edge == SCCollisionEdgeLeft) d = quotient(v, cosine + sine / (2 * a));
                    if (k.edge == SCCollisionEdgeRight) d = quotient(2 * a * v, sine);
                    if (k.edge == SCCollisionEdgeTop) d = quotient(2 * a * v, cosine);
                    if (k.edge == SCCollisionEdgeBottom) d = quotient(v, sine + cosine / (2 * a));
                    if (!d) return std::nullopt;
                    return withX(p, p.x + *d);
                  });
}

Point SCConstrainedValidationStrategy::validateOnResizingRightEdgeToLocation(Point location, Point) {
  // The mirror of the left edge: the right corners, setting the right and top extremes, now have
  // the two-term divisors, and the left corners move only vertically.
  const double sine = s(), cosine = c(), a = aspectRatio_;
  return validate(location, minimalSizeSnap([](const Rect& r, Point p) { return withX(p, r.maxX()); }), true,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    const double v = *k.overflow;
                    std::optional<double> d;
                    if (k.edge == SCCollisionEdgeLeft) d = quotient(2 * a * v, sine);
                    if (k.edge == SCCollisionEdgeRight) d = quotient(v, cosine + sine / (2 * a));
                    if (k.edge == SCCollisionEdgeTop) d = quotient(v, sine + cosine / (2 * a));
                    if (k.edge == SCCollisionEdgeBottom) d = quotient(2 * a * v, cosine);
                    if (!d) return std::nullopt;
                    return withX(p, p.x - *d);
                  });
}

// A corner moves along the ratio's diagonal by a step k of the overflow.
Point SCConstrainedValidationStrategy::corner(Point location, std::initializer_list<SCCollisionEdge> firstEdges,
                                              std::initializer_list<SCCollisionEdge> secondEdges, double dx, double dy,
                                              std::function<Point(const Rect&)> snapCorner) const {
  // dx and dy are signs pointing towards the fixed opposite corner. One unit of step moves the
  // corner by a in x and 1 in y, which keeps the ratio. With no inclination and a 1.5, a left
  // overflow of 3 at the top left corner gives step 2 and a move of (3, -2).
  const double sine = s(), cosine = c(), a = aspectRatio_;
  const std::vector<SCCollisionEdge> first(firstEdges), second(secondEdges);
  return validate(location, minimalSizeSnap([snapCorner](const Rect& r, Point) { return snapCorner(r); }), true,
                  [=](const SCCollisionInfo& k, Point p) -> std::optional<Point> {
                    const double v = *k.overflow;
                    std::optional<double> step;
                    // The divisor is exact for the extreme that the dragged corner itself sets.
                    // For the other listed edges a step may take off only part of the overflow,
                    // and the next pass measures what remains.
                    if (std::find(first.begin(), first.end(), k.edge) != first.end())
                      step = quotient(v, a * sine + cosine);
                    else if (std::find(second.begin(), second.end(), k.edge) != second.end())
                      step = quotient(v, a * cosine + sine);
                    if (!step) return std::nullopt;
                    return Point{p.x + dx * a * *step, p.y + dy * *step};
                  });
}

// The right edge is in neither list, because its extreme is the bottom right corner, which stays
// fixed in this drag.
Point SCConstrainedValidationStrategy::validateOnResizingLeftTopCornerToLocation(Point location, Point) {
  return corner(location, {SCCollisionEdgeTop, SCCollisionEdgeBottom}, {SCCollisionEdgeLeft}, 1, -1,
                [](const Rect& r) { return Point{r.minX(), r.maxY()}; });
}

// The top extreme lies at the fixed top right corner, so the top edge is left out. The bottom is
// the dragged corner's own extreme.
Point SCConstrainedValidationStrategy::validateOnResizingLeftBottomCornerToLocation(Point location, Point) {
  return corner(location, {SCCollisionEdgeBottom}, {SCCollisionEdgeLeft, SCCollisionEdgeRight}, 1, 1,
                [](const Rect& r) { return Point{r.minX(), r.minY()}; });
}

// The fixed bottom left corner sets the bottom extreme, so a bottom collision ends the loop with
// the location as it is.
Point SCConstrainedValidationStrategy::validateOnResizingRightTopCornerToLocation(Point location, Point) {
  return corner(location, {SCCollisionEdgeTop}, {SCCollisionEdgeLeft, SCCollisionEdgeRight}, -1, -1,
                [](const Rect& r) { return Point{r.maxX(), r.maxY()}; });
}

// The right is the dragged corner's own extreme; the left one belongs to the fixed top left corner
// and is not listed.
Point SCConstrainedValidationStrategy::validateOnResizingRightBottomCornerToLocation(Point location, Point) {
  return corner(location, {SCCollisionEdgeTop, SCCollisionEdgeBottom}, {SCCollisionEdgeRight}, -1, 1,
                [](const Rect& r) { return Point{r.maxX(), r.minY()}; });
}
