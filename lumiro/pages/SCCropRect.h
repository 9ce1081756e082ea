// The crop rectangle engine: one rectangle in the extent coordinates of an
// image bounds, with a minimal edge and an aspect ratio, and every change of
// it: free and constrained drags of an edge, a corner or the whole
// rectangle, a new ratio, quarter turns, a new straighten angle, fitting
// into the straightened image, scaling and reset. Pure geometry; it keeps
// no history.
#pragma once

#include <memory>

#include "foundation/affine_transform.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "lumiro/pages/SCBounds.h"

// What a drag moves. "Top" is the max-y edge (y runs upwards).
enum SCRectUpdateMode : unsigned {
  SCRectUpdateModeNone = 0,
  SCRectUpdateModeZoom = 1,  // nothing: the interaction zooms instead
  SCRectUpdateModeMoving = 2,
  SCRectUpdateModeBottomEdge = 3,
  SCRectUpdateModeTopEdge = 4,
  SCRectUpdateModeLeftEdge = 5,
  SCRectUpdateModeRightEdge = 6,
  SCRectUpdateModeLeftTopCorner = 7,
  SCRectUpdateModeLeftBottomCorner = 8,
  SCRectUpdateModeRightTopCorner = 9,
  SCRectUpdateModeRightBottomCorner = 10,
};

// Contract.
// - Every whole-rectangle operation stores its result through setRect, which
//   announces "rect".
// - The bounds is held by reference: quarter turns and straighten changes
//   change that very object (and so announce its angles). Callers that must
//   not see that pass a copy.
// - Main thread only.
class SCCropRect : public foundation::Object {
 public:
  // Nothing without bounds, for a minimal edge of 0 or less, or for an
  // empty rectangle. The aspect ratio starts as the rectangle's own, not applied.
  static std::shared_ptr<SCCropRect> initWithRect(const foundation::Rect& rect, std::shared_ptr<SCBounds> bounds,
                                                  double minimalEdgeLenght);

  const foundation::Rect& rect() const { return rect_; }
  // A plain store (no checks), announced.
  void setRect(const foundation::Rect& rect);
  const std::shared_ptr<SCBounds>& bounds() const { return bounds_; }
  double minimalEdgeLenght() const { return minimalEdgeLenght_; }

  double aspectRatio() const { return aspectRatio_; }
  // Ignores a ratio within the tolerance of 0; reshapes the rectangle when
  // the ratio is applied.
  void setAspectRatio(double ratio);
  bool shouldApplyAspectRatio() const { return shouldApplyAspectRatio_; }
  // Switching on reshapes the rectangle to the stored ratio.
  void setShouldApplyAspectRatio(bool apply);

  // The shorter side is the minimal edge when a positive ratio is applied;
  // otherwise a square of it.
  foundation::Size minimalSize() const { return minimalSizeWithAspectRatio(aspectRatio_); }
  foundation::Size minimalSizeWithAspectRatio(double ratio) const;

  // ---- dragging, from the rectangle before the drag (which is not changed)
  foundation::Rect expectedCropRectForLocation(foundation::Point location, foundation::Point initialLocation,
                                               SCRectUpdateMode mode) const;
  void updateCropRectForLocation(foundation::Point location, foundation::Point initialLocation, SCRectUpdateMode mode);
  // Building blocks: an offset of the dragged edges followed by the minimum
  // check, the minimum checks, and the side that follows the ratio.
  foundation::Rect updateRectWithHorizontalOffset(const foundation::Rect& rect, double offset,
                                                  SCRectUpdateMode mode) const;
  foundation::Rect updateRectWithVerticalOffset(const foundation::Rect& rect, double offset,
                                                SCRectUpdateMode mode) const;
  foundation::Rect validateWidthOfRect(const foundation::Rect& rect, SCRectUpdateMode mode) const;
  foundation::Rect validateHeightOfRect(const foundation::Rect& rect, SCRectUpdateMode mode) const;
  foundation::Rect adjustWidthOfRect(const foundation::Rect& rect, SCRectUpdateMode mode) const;
  foundation::Rect adjustHeightOfRect(const foundation::Rect& rect, SCRectUpdateMode mode) const;
  // The point in the frame of the dragged corner's diagonal (its x is the
  // side of the diagonal it lies on); unchanged for other modes.
  foundation::Point translatePointToCropRectCoordinateSystem(foundation::Point point, SCRectUpdateMode mode) const;
  // Where the drag line crosses the dragged corner's diagonal; (0, 0) for
  // other modes.
  foundation::Point crossingPointOnMovingToLocation(foundation::Point location, foundation::Point initialLocation,
                                                    SCRectUpdateMode mode) const;
  foundation::Rect updateRegularRectForLocation(foundation::Point location, foundation::Point initialLocation,
                                                SCRectUpdateMode mode) const;
  foundation::Rect updateConstrainedRectForLocation(foundation::Point location, foundation::Point initialLocation,
                                                    SCRectUpdateMode mode) const;

  // ---- whole-rectangle operations
  void updateCropRectWithAspectRatio(double ratio);
  void rotateLeft();
  void rotateRight();
  // Same size, centred on the same point of the image, then fitted.
  void updateCropRectOnRotatingBoundsByAngle(double degrees);
  // Shrinks the rectangle about its centre into the straightened image.
  void scaleToFitBounds();
  // About the centre, then kept inside the extent.
  void scaleXBy(double sx, double sy);
  void resetToBoundsSize();

  // ---- queries
  // The turned image's size centred in the extent (and fitted into it).
  foundation::Rect rectForReset() const;
  bool isResetAvailable() const;
  bool canScaleToFit() const { return canScaleRect(rect_, *bounds_); }
  bool fitsMinSize() const;
  double scaleFactorToFitMinSize() const { return scaleFactorToFitMinSizeForRect(rect_); }

  // ---- building operations
  foundation::Rect scaledRect(const foundation::Rect& rect, const SCBounds& bounds) const;
  // The rectangle's centre lies in the turned image (max edges excluded).
  static bool canScaleRect(const foundation::Rect& rect, const SCBounds& bounds);
  static double scaleFactorForRect(const foundation::Rect& rect, const SCBounds& bounds);
  double scaleFactorToFitMinSizeForRect(const foundation::Rect& rect) const;
  foundation::Rect validatedAgainstMinimalSizeRect(const foundation::Rect& rect) const;
  // Inside the extent. Where the minimal size is larger than the extent in a
  // dimension, the rectangle is centred in that dimension instead.
  foundation::Rect enclosedByBoundsExtentRect(const foundation::Rect& rect) const;
  static foundation::AffineTransform transformToScaleXBy(double sx, double sy, foundation::Point point);
  // Moves a rectangle by the amount outwards across the edge (NSRectEdge).
  static foundation::AffineTransform transformToTranslateBy(double amount, unsigned edge);

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  SCCropRect(const foundation::Rect& rect, std::shared_ptr<SCBounds> bounds, double minimalEdgeLenght);
  // Scaled about its own centre, as the bounding box of the result.
  static foundation::Rect scaled(const foundation::Rect& rect, double sx, double sy);
  foundation::Rect verticalDrives(const foundation::Rect& rect, double dy, SCRectUpdateMode mode) const;
  foundation::Rect horizontalDrives(const foundation::Rect& rect, double dx, SCRectUpdateMode mode) const;

  foundation::Rect rect_;
  std::shared_ptr<SCBounds> bounds_;
  double minimalEdgeLenght_;
  double aspectRatio_;
  bool shouldApplyAspectRatio_ = false;
};
