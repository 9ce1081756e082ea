// Linear gradients between colour stops, drawn into a rectangle or a path
// at an angle, or between two points.
#pragma once

#include <vector>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "foundation/geometry.h"

namespace appkit {

// Contract.
// - Stops are sorted by location (0 to 1); colours between stops are
//   interpolated component by component (RGBA), beyond the ends the end
//   colours hold. Pattern colours count as black.
// - drawInRect/drawInBezierPath at angle a (degrees, counter-clockwise from
//   the x axis of the current coordinates): the gradient runs through the
//   centre of the rectangle (the path's bounds) along direction a, from the
//   line through the corner that lies furthest back to the one furthest
//   ahead, so the first colour just touches one corner and the last the
//   opposite one; only the rectangle (the path) is painted.
// - A gradient without stops draws nothing.
class Gradient {
 public:
  Gradient(const Color& start, const Color& end);
  // Locations empty: spread evenly from 0 to 1.
  explicit Gradient(std::vector<Color> colors, std::vector<double> locations = {});

  std::size_t numberOfColorStops() const { return colors_.size(); }
  const Color& colorAtStop(std::size_t i) const { return colors_[i]; }
  double locationAtStop(std::size_t i) const { return locations_[i]; }
  Color interpolatedColorAtLocation(double location) const;

  void drawInRect(const foundation::Rect& rect, double angle) const;
  void drawInBezierPath(const BezierPath& path, double angle) const;
  // extendBefore / extendAfter: paint the end colours beyond the two points.
  void drawFromPoint(foundation::Point start, foundation::Point end, bool extendBefore = false,
                     bool extendAfter = false) const;

  // The two points drawInRect uses for a rectangle and angle.
  static void endPointsForRect(const foundation::Rect& rect, double angle, foundation::Point& start,
                               foundation::Point& end);

 private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
};

}  // namespace appkit
