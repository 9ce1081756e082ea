// Paths to fill, stroke and clip with: lines, curves, rectangles (negative
// sizes kept as given), rounded rectangles and ovals, with their own line
// width, caps, joins, dash and winding rule; and the rectangle-filling
// functions that draw with the current fill colour.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "appkit/graphics_types.h"
#include "foundation/affine_transform.h"
#include "foundation/geometry.h"

namespace appkit {

// Contract.
// - A value type; elements are kept exactly as appended (a rectangle of
//   negative width runs the other way round), so a recording shows them.
// - Line width, cap, join, miter limit and winding rule left unset take the
//   defaults of the current graphics state when the path is drawn; the
//   class-level defaults are part of that state (saved and restored with
//   it) and, without a current context, process-wide (main thread only).
// - fill(), stroke(), addClip() and setClip() act on the current context;
//   without one they do nothing.
class BezierPath {
 public:
  enum class ElementType { MoveTo, LineTo, CurveTo, ClosePath };
  struct Element {
    ElementType type = ElementType::MoveTo;
    // MoveTo and LineTo: points[0]; CurveTo: control 1, control 2, end.
    foundation::Point points[3];
    bool operator==(const Element& other) const;
  };

  BezierPath() = default;
  static BezierPath bezierPathWithRect(const foundation::Rect& rect);
  // Radii are clamped to half the width and height; zero radii give a rectangle.
  static BezierPath bezierPathWithRoundedRect(const foundation::Rect& rect, double xRadius, double yRadius);
  static BezierPath bezierPathWithOvalInRect(const foundation::Rect& rect);

  // ---- building
  void moveToPoint(foundation::Point p);
  void lineToPoint(foundation::Point p);
  void curveToPoint(foundation::Point end, foundation::Point control1, foundation::Point control2);
  void closePath();
  // A closed sub-path (x, y) → (x + w, y) → (x + w, y + h) → (x, y + h).
  void appendBezierPathWithRect(const foundation::Rect& rect);
  void appendBezierPathWithRoundedRect(const foundation::Rect& rect, double xRadius, double yRadius);
  void appendBezierPathWithOvalInRect(const foundation::Rect& rect);
  // An arc about centre from startAngle to endAngle (degrees, counter-clockwise
  // unless clockwise), joined to the current point by a line.
  void appendBezierPathWithArc(foundation::Point center, double radius, double startAngle, double endAngle,
                               bool clockwise = false);
  void appendBezierPath(const BezierPath& path);
  void removeAllPoints();
  void transformUsingAffineTransform(const foundation::AffineTransform& transform);

  // ---- reading
  bool isEmpty() const { return elements_.empty(); }
  std::size_t elementCount() const { return elements_.size(); }
  const std::vector<Element>& elements() const { return elements_; }
  // The end point of the last element (the start of the sub-path after a
  // close); the origin when empty.
  foundation::Point currentPoint() const;
  // The smallest rectangle holding every point, control points included.
  foundation::Rect controlPointBounds() const;
  // The smallest rectangle holding the path's outline (curves measured).
  foundation::Rect bounds() const;
  // Inside by the path's winding rule.
  bool containsPoint(foundation::Point p) const;

  // ---- stroke and fill attributes (unset: the state's default)
  double lineWidth() const;
  void setLineWidth(double width) { lineWidth_ = width; }
  LineCapStyle lineCapStyle() const;
  void setLineCapStyle(LineCapStyle style) { lineCap_ = style; }
  LineJoinStyle lineJoinStyle() const;
  void setLineJoinStyle(LineJoinStyle style) { lineJoin_ = style; }
  double miterLimit() const;
  void setMiterLimit(double limit) { miterLimit_ = limit; }
  WindingRule windingRule() const;
  void setWindingRule(WindingRule rule) { windingRule_ = rule; }
  // Lengths drawn and skipped in turn, starting `phase` into the pattern;
  // an empty pattern draws solid.
  void setLineDash(std::vector<double> pattern, double phase);
  const std::vector<double>& lineDash() const { return dash_; }
  double lineDashPhase() const { return dashPhase_; }

  // ---- drawing into the current context
  void fill() const;
  void stroke() const;
  // Intersects the current clip with the path.
  void addClip() const;
  // Makes the path the clip, whatever it was.
  void setClip() const;

  // Shorthands that build a path and draw it.
  static void fillRect(const foundation::Rect& rect);
  static void strokeRect(const foundation::Rect& rect);
  static void strokeLineFromPoint(foundation::Point from, foundation::Point to);
  static void clipRect(const foundation::Rect& rect);

  // The defaults new drawing takes (see the contract).
  static double defaultLineWidth();
  static void setDefaultLineWidth(double width);
  static LineCapStyle defaultLineCapStyle();
  static void setDefaultLineCapStyle(LineCapStyle style);
  static LineJoinStyle defaultLineJoinStyle();
  static void setDefaultLineJoinStyle(LineJoinStyle style);
  static double defaultMiterLimit();
  static void setDefaultMiterLimit(double limit);
  static WindingRule defaultWindingRule();
  static void setDefaultWindingRule(WindingRule rule);

  // Same elements and attributes.
  bool operator==(const BezierPath& other) const;
  // "M 0 0 L 10 0 … Z", for messages.
  std::string description() const;

 private:
  friend class GraphicsContext;  // fills in the defaults that applied
  std::vector<Element> elements_;
  std::optional<double> lineWidth_;
  std::optional<LineCapStyle> lineCap_;
  std::optional<LineJoinStyle> lineJoin_;
  std::optional<double> miterLimit_;
  std::optional<WindingRule> windingRule_;
  std::vector<double> dash_;
  double dashPhase_ = 0;
};

// Filling with the current fill colour (and the state's compositing
// operation unless one is given); frames are drawn inside the rectangle.
void rectFill(const foundation::Rect& rect);
void rectFillList(const std::vector<foundation::Rect>& rects);
void rectFillUsingOperation(const foundation::Rect& rect, CompositingOperation operation);
void frameRect(const foundation::Rect& rect);
void frameRectWithWidth(const foundation::Rect& rect, double width);
void frameRectWithWidthUsingOperation(const foundation::Rect& rect, double width, CompositingOperation operation);
// Intersects the current clip with the rectangle.
void rectClip(const foundation::Rect& rect);

}  // namespace appkit
