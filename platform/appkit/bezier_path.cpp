// Paths: building, measuring, hit testing and drawing through the current
// context; the rectangle-filling functions.
#include "appkit/bezier_path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "appkit/detail/cairo_support.h"
#include "appkit/graphics_context.h"
#include "foundation/strings.h"

namespace appkit {

using foundation::Point;
using foundation::Rect;

namespace {

// Control-point distance of a cubic quarter ellipse, as a fraction of the radius.
constexpr double kKappa = 0.5522847498307936;

// The line and winding defaults in force while no graphics context is current. There is one set
// for the whole program, and it keeps its values between calls.
GraphicsContext::PathDefaults& fallbackDefaults() {
  static GraphicsContext::PathDefaults defaults;
  return defaults;
}

const GraphicsContext::PathDefaults& currentDefaults() {
  auto context = GraphicsContext::currentContext();
  return context ? context->pathDefaults() : fallbackDefaults();
}

GraphicsContext::PathDefaults& mutableCurrentDefaults() {
  auto context = GraphicsContext::currentContext();
  return context ? context->mutablePathDefaults() : fallbackDefaults();
}

// The smallest rectangle holding the points added.
class BoundsOf {
 public:
  // The first point sets all four edges; starting from the zeros below would wrongly stretch the
  // box to the origin.
  void add(Point p) {
    if (!any_) {
      x0_ = x1_ = p.x;
      y0_ = y1_ = p.y;
      any_ = true;
    }
    x0_ = std::min(x0_, p.x);
    x1_ = std::max(x1_, p.x);
    y0_ = std::min(y0_, p.y);
    y1_ = std::max(y1_, p.y);
  }
  Rect rect() const { return any_ ? Rect(x0_, y0_, x1_ - x0_, y1_ - y0_) : Rect(); }

 private:
  bool any_ = false;
  double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

// The cubic Bézier formula with p0 and p3 as ends and p1 and p2 as controls. The four weights sum
// to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
Point pointOnCurve(Point p0, Point p1, Point p2, Point p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

}  // namespace

bool BezierPath::Element::operator==(const Element& other) const {
  if (type != other.type) return false;
  // Only the slots that the type uses are compared. The others can hold differing leftovers, since
  // transformUsingAffineTransform moves all three slots of every element.
  const int n = type == ElementType::CurveTo ? 3 : type == ElementType::ClosePath ? 0 : 1;
  for (int i = 0; i < n; ++i)
    if (!(points[i] == other.points[i])) return false;
  return true;
}

BezierPath BezierPath::bezierPathWithRect(const Rect& rect) {
  BezierPath p;
  p.appendBezierPathWithRect(rect);
  return p;
}

BezierPath BezierPath::bezierPathWithRoundedRect(const Rect& rect, double xRadius, double yRadius) {
  BezierPath p;
  p.appendBezierPathWithRoundedRect(rect, xRadius, yRadius);
  return p;
}

BezierPath BezierPath::bezierPathWithOvalInRect(const Rect& rect) {
  BezierPath p;
  p.appendBezierPathWithOvalInRect(rect);
  return p;
}

void BezierPath::moveToPoint(Point p) { elements_.push_back({ElementType::MoveTo, {p, {}, {}}}); }

void BezierPath::lineToPoint(Point p) {
  // A line needs a starting point, so on an empty path the first one only places the current point
  // and draws nothing.
  if (elements_.empty()) {
    moveToPoint(p);
    return;
  }
  elements_.push_back({ElementType::LineTo, {p, {}, {}}});
}

// The end comes first among the parameters but last in the stored element, so readers of a curve
// find its end in points[2].
void BezierPath::curveToPoint(Point end, Point control1, Point control2) {
  if (elements_.empty()) moveToPoint(control1);
  elements_.push_back({ElementType::CurveTo, {control1, control2, end}});
}

void BezierPath::closePath() {
  // Closing an empty path or closing twice in a row adds nothing.
  if (!elements_.empty() && elements_.back().type != ElementType::ClosePath)
    elements_.push_back({ElementType::ClosePath, {}});
}

void BezierPath::appendBezierPathWithRect(const Rect& r) {
  // The sides are used as given, without standardizing. One negative side reverses the direction
  // in which the corners run, which matters to the non-zero winding rule when shapes overlap.
  const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  moveToPoint({x, y});
  lineToPoint({x + w, y});
  lineToPoint({x + w, y + h});
  lineToPoint({x, y + h});
  closePath();
}

void BezierPath::appendBezierPathWithRoundedRect(const Rect& rect, double xRadius, double yRadius) {
  const Rect r = rect.standardized();
  // Each radius is held between 0 and half its side: radii of 30 on a 100 by 40 rectangle become
  // 30 and 20. A radius that is infinite or not a number counts as 0.
  const double rx = std::clamp(std::isfinite(xRadius) ? xRadius : 0.0, 0.0, r.width() / 2);
  const double ry = std::clamp(std::isfinite(yRadius) ? yRadius : 0.0, 0.0, r.height() / 2);
  // With either radius at zero there is no corner to round, so the plain rectangle is appended.
  if (rx <= 0 || ry <= 0) {
    appendBezierPathWithRect(r);
    return;
  }
  const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
  // Distance of the control points from the ends of each corner curve, measured along the edges.
  const double kx = rx * kKappa, ky = ry * kKappa;
  // Counter-clockwise (y-up), from the bottom edge, as a rectangle runs.
  moveToPoint({x0 + rx, y0});
  lineToPoint({x1 - rx, y0});
  // For a rectangle of 100 by 40 at the origin with radii of 10, this corner leaves (90, 0), is
  // pulled by about (95.52, 0) and (100, 4.48), and arrives at (100, 10).
  curveToPoint({x1, y0 + ry}, {x1 - rx + kx, y0}, {x1, y0 + ry - ky});
  lineToPoint({x1, y1 - ry});
  curveToPoint({x1 - rx, y1}, {x1, y1 - ry + ky}, {x1 - rx + kx, y1});
  lineToPoint({x0 + rx, y1});
  curveToPoint({x0, y1 - ry}, {x0 + rx - kx, y1}, {x0, y1 - ry + ky});
  lineToPoint({x0, y0 + ry});
  curveToPoint({x0 + rx, y0}, {x0, y0 + ry - ky}, {x0 + rx - kx, y0});
  closePath();
}

void BezierPath::appendBezierPathWithOvalInRect(const Rect& rect) {
  const Rect r = rect.standardized();
  const double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  const double kx = rx * kKappa, ky = ry * kKappa;
  // Four quarter curves, starting at the middle of the right side and passing the maximum y, the
  // left side and the minimum y. In a 20 by 10 rectangle at the origin the first runs from (20, 5)
  // to (10, 10), with controls near (20, 7.76) and (15.52, 10).
  moveToPoint({cx + rx, cy});
  curveToPoint({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
  curveToPoint({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
  curveToPoint({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
  curveToPoint({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
  closePath();
}

void BezierPath::appendBezierPathWithArc(Point center, double radius, double startAngle, double endAngle,
                                         bool clockwise) {
  // Written as a negated comparison so that a radius that is not a number is refused too. Nothing
  // is added then, not even the line to the arc's start.
  if (!(radius > 0) || !std::isfinite(startAngle) || !std::isfinite(endAngle)) return;
  const double toRadians = M_PI / 180;
  // Angles arrive in degrees. The end is then shifted by whole turns until it lies on the side the
  // direction asks for: counter-clockwise from 350 to 10 becomes 350 to 370, a sweep of 20, and
  // clockwise from 0 to 90 becomes 0 to -270.
  double a0 = startAngle * toRadians, a1 = endAngle * toRadians;
  if (clockwise) {
    while (a1 > a0) a1 -= 2 * M_PI;
  } else {
    while (a1 < a0) a1 += 2 * M_PI;
  }
  const Point first{center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)};
  // An open subpath is joined to the arc by a straight line, which is how arcs and lines chain
  // into one outline; after a close, or on an empty path, the arc begins a subpath of its own.
  if (elements_.empty() || elements_.back().type == ElementType::ClosePath)
    moveToPoint(first);
  else
    lineToPoint(first);
  // Pieces of at most a quarter turn, each one cubic.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(a1 - a0) / (M_PI / 2) - 1e-9)));
  const double step = (a1 - a0) / pieces;
  // Control distance for one piece. For a quarter turn it equals kKappa times the radius. A
  // clockwise step is negative and makes k negative, which turns the tangents below round without
  // a separate case.
  const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
  for (int i = 0; i < pieces; ++i) {
    const double s = a0 + i * step, e = s + step;
    const Point p0{center.x + radius * std::cos(s), center.y + radius * std::sin(s)};
    const Point p3{center.x + radius * std::cos(e), center.y + radius * std::sin(e)};
    // The tangent at angle s is (-sin s, cos s). The first control goes forward along it from the
    // piece's start, the second backward from the piece's end, so that neighbouring pieces meet
    // smoothly.
    const Point c1{p0.x - k * std::sin(s), p0.y + k * std::cos(s)};
    const Point c2{p3.x + k * std::sin(e), p3.y - k * std::cos(e)};
    curveToPoint(p3, c1, c2);
  }
}

// Only the elements come over; this path keeps its own line settings, dash and winding rule.
void BezierPath::appendBezierPath(const BezierPath& path) {
  elements_.insert(elements_.end(), path.elements_.begin(), path.elements_.end());
}

void BezierPath::removeAllPoints() { elements_.clear(); }

void BezierPath::transformUsingAffineTransform(const foundation::AffineTransform& transform) {
  // Elements alone are transformed. A line width or dash set on the path keeps its value, even
  // under a scaling transform.
  for (auto& e : elements_)
    for (auto& p : e.points) p = transform.apply(p);
}

Point BezierPath::currentPoint() const {
  // start follows the latest MoveTo because closing a subpath returns there: after "M 0 0 L 5 0 Z"
  // the current point is (0, 0). An empty path answers the origin.
  Point start, current;
  for (const auto& e : elements_) {
    switch (e.type) {
      case ElementType::MoveTo:
        start = current = e.points[0];
        break;
      case ElementType::LineTo:
        current = e.points[0];
        break;
      case ElementType::CurveTo:
        current = e.points[2];
        break;
      case ElementType::ClosePath:
        current = start;
        break;
    }
  }
  return current;
}

// Includes the control points, which a curve usually does not reach, so the result can be larger
// than that of bounds but needs no sampling.
Rect BezierPath::controlPointBounds() const {
  BoundsOf bounds;
  for (const auto& e : elements_) {
    const int n = e.type == ElementType::CurveTo ? 3 : e.type == ElementType::ClosePath ? 0 : 1;
    for (int i = 0; i < n; ++i) bounds.add(e.points[i]);
  }
  return bounds.rect();
}

// Follows the curves themselves. For a curve from (0, 0) to (10, 0) with controls (0, 10) and (10,
// 10) the height is 7.5, where controlPointBounds gives 10.
Rect BezierPath::bounds() const {
  BoundsOf bounds;
  Point current;
  for (const auto& e : elements_) {
    switch (e.type) {
      case ElementType::MoveTo:
      case ElementType::LineTo:
        bounds.add(e.points[0]);
        current = e.points[0];
        break;
      case ElementType::CurveTo:
        // Sampled finely enough for drawing bounds.
        for (int i = 1; i <= 32; ++i)
          bounds.add(pointOnCurve(current, e.points[0], e.points[1], e.points[2], i / 32.0));
        current = e.points[2];
        break;
      case ElementType::ClosePath:
        break;
    }
  }
  return bounds.rect();
}

bool BezierPath::containsPoint(Point p) const {
  if (elements_.empty()) return false;
  // The tiny surface exists only because cairo needs one to make a context. cairo_in_fill works on
  // the geometry and ignores the surface's size, so points far outside the single pixel are tested
  // as well.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  detail::appendPath(cr, *this);
  // The rule decides overlaps: a point in the inner of two nested rectangles running the same way
  // is inside by winding and outside by even-odd. A path without its own rule takes the current
  // default, so the answer can change with the context.
  cairo_set_fill_rule(cr, windingRule() == WindingRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  const bool inside = cairo_in_fill(cr, p.x, p.y);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return inside;
}

// A setting the path lacks is looked up on each call, not fixed when the path is made. Changing a
// default therefore also affects existing paths that never set their own value.
double BezierPath::lineWidth() const { return lineWidth_.value_or(currentDefaults().lineWidth); }
LineCapStyle BezierPath::lineCapStyle() const { return lineCap_.value_or(currentDefaults().lineCap); }
LineJoinStyle BezierPath::lineJoinStyle() const { return lineJoin_.value_or(currentDefaults().lineJoin); }
double BezierPath::miterLimit() const { return miterLimit_.value_or(currentDefaults().miterLimit); }
WindingRule BezierPath::windingRule() const { return windingRule_.value_or(currentDefaults().windingRule); }

void BezierPath::setLineDash(std::vector<double> pattern, double phase) {
  dash_ = std::move(pattern);
  dashPhase_ = phase;
}

void BezierPath::fill() const {
  if (auto c = GraphicsContext::currentContext()) c->fillPath(*this);
}

void BezierPath::stroke() const {
  if (auto c = GraphicsContext::currentContext()) c->strokePath(*this);
}

void BezierPath::addClip() const {
  if (auto c = GraphicsContext::currentContext()) c->clipToPath(*this, false);
}

void BezierPath::setClip() const {
  if (auto c = GraphicsContext::currentContext()) c->clipToPath(*this, true);
}

// The temporary path has no settings of its own, so filling uses the default winding rule and
// strokeRect the default line width, cap and join.
void BezierPath::fillRect(const Rect& rect) { bezierPathWithRect(rect).fill(); }
void BezierPath::strokeRect(const Rect& rect) { bezierPathWithRect(rect).stroke(); }

void BezierPath::strokeLineFromPoint(Point from, Point to) {
  BezierPath p;
  p.moveToPoint(from);
  p.lineToPoint(to);
  p.stroke();
}

void BezierPath::clipRect(const Rect& rect) { bezierPathWithRect(rect).addClip(); }

double BezierPath::defaultLineWidth() { return currentDefaults().lineWidth; }
// Writes to the current context's defaults, or to the program-wide fallback when no context is
// current. A value put into the fallback is not read while some context is current. The other
// default setters work the same way.
void BezierPath::setDefaultLineWidth(double width) { mutableCurrentDefaults().lineWidth = width; }
LineCapStyle BezierPath::defaultLineCapStyle() { return currentDefaults().lineCap; }
void BezierPath::setDefaultLineCapStyle(LineCapStyle style) { mutableCurrentDefaults().lineCap = style; }
LineJoinStyle BezierPath::defaultLineJoinStyle() { return currentDefaults().lineJoin; }
void BezierPath::setDefaultLineJoinStyle(LineJoinStyle style) { mutableCurrentDefaults().lineJoin = style; }
double BezierPath::defaultMiterLimit() { return currentDefaults().miterLimit; }
void BezierPath::setDefaultMiterLimit(double limit) { mutableCurrentDefaults().miterLimit = limit; }
WindingRule BezierPath::defaultWindingRule() { return currentDefaults().windingRule; }
void BezierPath::setDefaultWindingRule(WindingRule rule) { mutableCurrentDefaults().windingRule = rule; }

bool BezierPath::operator==(const BezierPath& other) const {
  // Compares the settings as stored, not as they take effect: a path with no width of its own
  // differs from one explicitly given the same value as the default.
  return elements_ == other.elements_ && lineWidth_ == other.lineWidth_ && lineCap_ == other.lineCap_ &&
         lineJoin_ == other.lineJoin_ && miterLimit_ == other.miterLimit_ && windingRule_ == other.windingRule_ &&
         dash_ == other.dash_ && dashPhase_ == other.dashPhase_;
}

// A 10 by 5 rectangle at the origin reads "M 0 0 L 10 0 L 10 5 L 0 5 Z". Curves list both controls
// before the end. %g keeps six significant digits, so points that differ by less can print alike.
std::string BezierPath::description() const {
  std::string out;
  for (const auto& e : elements_) {
    if (!out.empty()) out += ' ';
    switch (e.type) {
      case ElementType::MoveTo:
        out += foundation::format("M %g %g", e.points[0].x, e.points[0].y);
        break;
      case ElementType::LineTo:
        out += foundation::format("L %g %g", e.points[0].x, e.points[0].y);
        break;
      case ElementType::CurveTo:
        out += foundation::format("C %g %g %g %g %g %g", e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                                  e.points[2].x, e.points[2].y);
        break;
      case ElementType::ClosePath:
        out += "Z";
        break;
    }
  }
  return out;
}

// ---- rectangle functions

void rectFill(const Rect& rect) {
  if (auto c = GraphicsContext::currentContext()) c->fillPath(BezierPath::bezierPathWithRect(rect));
}

void rectFillList(const std::vector<Rect>& rects) {
  auto c = GraphicsContext::currentContext();
  if (!c) return;
  // All rectangles go into one path with a single fill, so a translucent colour is not laid twice
  // where they overlap.
  BezierPath path;
  for (const auto& r : rects) path.appendBezierPathWithRect(r);
  c->fillPath(path);
}

void rectFillUsingOperation(const Rect& rect, CompositingOperation operation) {
  if (auto c = GraphicsContext::currentContext()) c->fillPath(BezierPath::bezierPathWithRect(rect), operation);
}

void frameRect(const Rect& rect) { frameRectWithWidth(rect, 1); }

void frameRectWithWidth(const Rect& rect, double width) {
  // The context is needed here already, to read the operation it currently composites with.
  if (auto c = GraphicsContext::currentContext()) frameRectWithWidthUsingOperation(rect, width, c->compositingOperation());
}

void frameRectWithWidthUsingOperation(const Rect& rect, double width, CompositingOperation operation) {
  auto c = GraphicsContext::currentContext();
  if (!c) return;
  const Rect r = rect.standardized();
  if (r.isEmpty() || !(width > 0)) return;
  // Strips are at most half the side, so opposite ones meet but do not cross. A width of 3 on a 10
  // by 4 rectangle gives strips 2 high at top and bottom, which leaves the side strips a height of
  // 0.
  const double w = std::min(width, r.width() / 2), h = std::min(width, r.height() / 2);
  // Four strips inside the rectangle, not overlapping, so a translucent
  // colour is even all round.
  BezierPath path;
  path.appendBezierPathWithRect(Rect(r.minX(), r.minY(), r.width(), h));
  path.appendBezierPathWithRect(Rect(r.minX(), r.maxY() - h, r.width(), h));
  // The side strips leave out the corners, which the first two strips already cover. With a width
  // of 1 on a 10 by 6 rectangle they are 1 by 4.
  path.appendBezierPathWithRect(Rect(r.minX(), r.minY() + h, w, r.height() - 2 * h));
  path.appendBezierPathWithRect(Rect(r.maxX() - w, r.minY() + h, w, r.height() - 2 * h));
  c->fillPath(path, operation);
}

void rectClip(const Rect& rect) { BezierPath::clipRect(rect); }

const char* compositingOperationName(CompositingOperation operation) {
  switch (operation) {
    case CompositingOperation::Clear:
      return "clear";
    case CompositingOperation::Copy:
      return "copy";
    case CompositingOperation::SourceOver:
      return "source-over";
    case CompositingOperation::SourceIn:
      return "source-in";
    case CompositingOperation::SourceOut:
      return "source-out";
    case CompositingOperation::SourceAtop:
      return "source-atop";
    case CompositingOperation::DestinationOver:
      return "destination-over";
    case CompositingOperation::DestinationIn:
      return "destination-in";
    case CompositingOperation::DestinationOut:
      return "destination-out";
    case CompositingOperation::DestinationAtop:
      return "destination-atop";
    case CompositingOperation::XOR:
      return "xor";
    case CompositingOperation::PlusLighter:
      return "plus-lighter";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return "?";
}

}  // namespace appkit
