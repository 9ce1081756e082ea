// Linear gradients: stops, the axis for a rectangle at an angle, drawing.
#include "appkit/gradient.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "appkit/graphics_context.h"

namespace appkit {

using foundation::Point;
using foundation::Rect;

// Keeps colour stops ordered by location and paints them through the current graphics context,
// which is looked up at each draw. The rectangle and path drawings get their axis from
// endPointsForRect and extend both ends, so the whole area is covered; drawFromPoint takes its
// axis from the caller. Without a current context nothing is drawn.
Gradient::Gradient(const Color& start, const Color& end) : Gradient(std::vector<Color>{start, end}) {}

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations) {
  // Locations that don't match the colours in number are dropped, given or not: three colours then
  // sit at 0, 0.5 and 1. A single colour sits at 0, which avoids dividing by 0.
  if (locations.size() != colors.size()) {
    locations.clear();
    for (std::size_t i = 0; i < colors.size(); ++i)
      locations.push_back(colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1));
  }
  std::vector<std::size_t> order(colors.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so stops at one location keep the order given and make a sharp change of colour there.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return locations[a] < locations[b]; });
  for (std::size_t i : order) {
    colors_.push_back(colors[i]);
    // Clamped after sorting, so the order is kept: -1, 0.5 and 3 become 0, 0.5 and 1.
    locations_.push_back(std::isfinite(locations[i]) ? std::clamp(locations[i], 0.0, 1.0) : 0.0);
  }
}

Color Gradient::interpolatedColorAtLocation(double location) const {
  if (colors_.empty()) return Color::clearColor();
  if (location <= locations_.front()) return colors_.front();
  if (location >= locations_.back()) return colors_.back();
  for (std::size_t i = 1; i < colors_.size(); ++i) {
    if (location > locations_[i]) continue;
    const double span = locations_[i] - locations_[i - 1];
    const double t = span > 0 ? (location - locations_[i - 1]) / span : 1;
    const auto a = colors_[i - 1].rgba(), b = colors_[i].rgba();
    return Color::colorWithCalibratedRed(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t,
                                         a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t);
  }
  return colors_.back();
}

void Gradient::endPointsForRect(const Rect& rect, double angle, Point& start, Point& end) {
  const Rect r = rect.standardized();
  const double radians = angle * M_PI / 180;
  const double ux = std::cos(radians), uy = std::sin(radians);
  // Half the length of the rectangle's shadow on the axis.
  const double half = (std::fabs(r.width() * ux) + std::fabs(r.height() * uy)) / 2;
  // A rectangle 100 by 50 has a half of 50 at 0 degrees and 25 at 90, so there the axis ends on
  // its edges.
  start = {r.midX() - ux * half, r.midY() - uy * half};
  end = {r.midX() + ux * half, r.midY() + uy * half};
}

void Gradient::drawInRect(const Rect& rect, double angle) const {
  auto context = GraphicsContext::currentContext();
  if (!context || rect.standardized().isEmpty()) return;
  Point start, end;
  endPointsForRect(rect, angle, start, end);
  context->drawGradient(*this, BezierPath::bezierPathWithRect(rect), start, end, true, true);
}

void Gradient::drawInBezierPath(const BezierPath& path, double angle) const {
  auto context = GraphicsContext::currentContext();
  if (!context || path.isEmpty()) return;
  Point start, end;
  endPointsForRect(path.bounds(), angle, start, end);
  context->drawGradient(*this, path, start, end, true, true);
}

void Gradient::drawFromPoint(Point start, Point end, bool extendBefore, bool extendAfter) const {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  // The whole clip is the area; the extension flags limit it along the axis.
  context->drawGradient(*this, BezierPath::bezierPathWithRect(context->clipBoundingBox()), start, end, extendBefore,
                        extendAfter);
}

}  // namespace appkit
