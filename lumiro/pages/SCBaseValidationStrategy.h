// The two ways of validating crop drag locations: SCBaseValidationStrategy
// for free rectangles and SCConstrainedValidationStrategy for rectangles
// held at an aspect ratio, whose width and height change together. Both are
// written for an external rectangle that may be inclined (turned by an angle
// and seen through its bounding box); at inclination 0 every correction is a
// push along x or y.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "lumiro/pages/SCLocationValidator.h"

// How many times one location is corrected at most. Inside the image at
// inclination 0 a location settles in a few passes; a rectangle larger than
// the external one would never settle.
inline constexpr int kSCMaxValidationPasses = 32;

class SCBaseValidationStrategy : public ISCLocationValidationStrategy {
 public:
  // Nothing when the rectangle or the size is exactly zero.
  static std::shared_ptr<SCBaseValidationStrategy> strategyWithExternalRect(const foundation::Rect& externalRect,
                                                                            double inclination,
                                                                            foundation::Size minimalRectSize);

  // Degrees turned into radians; a negative inclination counts from the
  // quarter turn (pi/2 - |t|).
  double inclinationInRadians() const;
  // The external rectangle, with width and height exchanged at the origin
  // for a negative inclination.
  foundation::Rect actualExternalRect() const;
  foundation::Point translatePointToExternalRectCoordinateSystem(foundation::Point point) const;
  // The bounding box of the translated corners.
  foundation::Rect boundingRectForRect(const foundation::Rect& rect) const;
  // Overflows below the tolerance do not count.
  SCCollisionInfo collisionInfoForRect(const foundation::Rect& rect) const;
  // The delegate's rectangle for the location; the zero rectangle without one.
  foundation::Rect requestUpdatedRectForLocation(foundation::Point location) const;

  unsigned constraintsMask() const override { return 7; }
  foundation::Point validateOnMovingToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingBottomEdgeToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingTopEdgeToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingLeftEdgeToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingRightEdgeToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingLeftTopCornerToLocation(foundation::Point location,
                                                              foundation::Point from) override;
  foundation::Point validateOnResizingLeftBottomCornerToLocation(foundation::Point location,
                                                                 foundation::Point from) override;
  foundation::Point validateOnResizingRightTopCornerToLocation(foundation::Point location,
                                                               foundation::Point from) override;
  foundation::Point validateOnResizingRightBottomCornerToLocation(foundation::Point location,
                                                                  foundation::Point from) override;

  SCStrategyDelegate* delegate() const override { return delegate_; }
  void setDelegate(SCStrategyDelegate* delegate) override { delegate_ = delegate; }
  foundation::Rect externalRect() const override { return externalRect_; }
  void setExternalRect(const foundation::Rect& rect) override { externalRect_ = rect; }
  double inclination() const override { return inclination_; }
  void setInclination(double degrees) override { inclination_ = degrees; }
  foundation::Size minimalSize() const override { return minimalSize_; }
  void setMinimalSize(foundation::Size size) override { minimalSize_ = size; }

 protected:
  SCBaseValidationStrategy(const foundation::Rect& externalRect, double inclination, foundation::Size minimalRectSize)
      : externalRect_(externalRect), inclination_(inclination), minimalSize_(minimalRectSize) {}

  // The corrected location for the collision, or nothing when the operation
  // does not handle its edge (or the correction would divide by zero).
  using Correction = std::function<std::optional<foundation::Point>(const SCCollisionInfo& collision,
                                                                    foundation::Point location)>;
  // The snapped location when the rectangle is at its minimal size.
  using Snap = std::function<std::optional<foundation::Point>(const foundation::Rect& rect,
                                                              foundation::Point location)>;
  // The loop every operation shares: ask for the rectangle, snap, measure
  // the collision, correct and ask again, until nothing is corrected (an
  // unhandled edge, a correction that does not move the location or would
  // not be finite) or the pass limit is reached. A snap ends the loop when
  // snapEnds is set.
  foundation::Point validate(foundation::Point location, const Snap& snap, bool snapEnds,
                             const Correction& correct) const;
  // sin and cos of the inclination.
  double s() const;
  double c() const;

 private:
  SCStrategyDelegate* delegate_ = nullptr;
  foundation::Rect externalRect_;
  double inclination_ = 0;
  foundation::Size minimalSize_;
};

class SCConstrainedValidationStrategy : public SCBaseValidationStrategy {
 public:
  // As the base, and nothing for a ratio of 0 or less.
  static std::shared_ptr<SCConstrainedValidationStrategy> strategyWithExternalRect(
      const foundation::Rect& externalRect, double inclination, foundation::Size minimalRectSize, double aspectRatio);

  unsigned constraintsMask() const override { return SCBaseValidationStrategy::constraintsMask() + 8; }
  foundation::Point validateOnResizingBottomEdgeToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingTopEdgeToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingLeftEdgeToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingRightEdgeToLocation(foundation::Point location, foundation::Point from) override;
  foundation::Point validateOnResizingLeftTopCornerToLocation(foundation::Point location,
                                                              foundation::Point from) override;
  foundation::Point validateOnResizingLeftBottomCornerToLocation(foundation::Point location,
                                                                 foundation::Point from) override;
  foundation::Point validateOnResizingRightTopCornerToLocation(foundation::Point location,
                                                               foundation::Point from) override;
  foundation::Point validateOnResizingRightBottomCornerToLocation(foundation::Point location,
                                                                  foundation::Point from) override;

  double aspectRatio() const override { return aspectRatio_; }
  // Any value is stored.
  void setAspectRatio(double ratio) override { aspectRatio_ = ratio; }

 private:
  SCConstrainedValidationStrategy(const foundation::Rect& externalRect, double inclination,
                                  foundation::Size minimalRectSize, double aspectRatio)
      : SCBaseValidationStrategy(externalRect, inclination, minimalRectSize), aspectRatio_(aspectRatio) {}
  // The snap of a constrained drag: only at exactly the minimal size (within
  // the tolerance), and it ends the validation.
  Snap minimalSizeSnap(std::function<foundation::Point(const foundation::Rect&, foundation::Point)> snapped) const;
  // A corner: k from v / (a·s + c) for the first edges, v / (a·c + s) for
  // the second, then the location moves by (dx·a·k, dy·k).
  foundation::Point corner(foundation::Point location, std::initializer_list<SCCollisionEdge> firstEdges,
                           std::initializer_list<SCCollisionEdge> secondEdges, double dx, double dy,
                           std::function<foundation::Point(const foundation::Rect&)> snapCorner) const;

  double aspectRatio_;
};
