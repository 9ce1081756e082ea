// The drawn sliders' bars, knobs and knob rectangles.
#include "lumiro/app/SCSliderCell.h"

#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/gradient.h"
#include "appkit/graphics_context.h"
#include "lumiro/app/SCDrawingSupport.h"

using appkit::BezierPath;
using appkit::Color;
using foundation::Rect;

// The marks are filled before the interior is drawn, so the bar and knob paint over them wherever
// they overlap.
void SCSliderCell::drawWithFrame(const Rect& cellFrame, appkit::View& controlView) {
  setTrackRect(cellFrame);
  drawTickMarksInside();
  drawInteriorWithFrame(cellFrame, controlView);
}

void SCSliderCell::drawTickMarksInside() {
  Color::grayColor().setFill();
  for (long i = 0; i < numberOfTickMarks(); ++i) appkit::rectFill(rectOfTickMarkAtIndex(i));
}

// Only the height counts, not position or width. The tolerance absorbs rounding in the doubles:
// for a cell 21 high, 21.00005 matches and 21.001 does not.
bool SCSliderCell::isMatchedBarRect(const Rect& rect) const {
  return std::fabs(rect.height() - cellSize().height) < 0.0001;
}

Rect SCSliderCell::knobRectFlipped(bool flipped) const {
  Rect r = SliderCell::knobRectFlipped(flipped);
  if (numberOfTickMarks() == 0) return r;
  const double growth = tickMarkKnobGrowth();
  r.size.height += growth;
  // With y 10, height 20 and growth 2, the unflipped result is y 8, height 22, so the edge at 30
  // stays put; flipped it is y 12, height 22, ending at 34.
  r.origin.y += flipped ? growth : -growth;
  return r;
}

void SCSliderCell::drawBarInside(const Rect& rect, bool) {
  Rect bar = rect.insetBy(5, 4);
  // For a rectangle at y 0 the matched bar spans 5 to 11. The other case starts from the
  // rectangle's own y, not the inset one, and spans −3 to 3.
  bar.origin.y = isMatchedBarRect(rect) ? bar.origin.y + 1 : rect.origin.y - 3;
  bar.size.height = 6;
  (isEnabled() ? Color::colorWithCalibratedWhite(28.0 / 255, 0.8) : Color::darkGrayColor()).setFill();
  BezierPath::bezierPathWithRoundedRect(bar, 3, 3).fill();
}

BezierPath SCSliderCell::knobPath(const Rect& knobRect) const {
  if (numberOfTickMarks() > 0) {
    // A pointer towards the tick marks.
    Rect r = knobRect.insetBy(4, 5);
    // A 20 × 24 knob rectangle at the origin becomes 12 × 14 at (4, 0.5): the sides run straight
    // to y 7.5, then meet in the tip at (10, 14.5).
    r.origin.y -= 4.5;
    BezierPath path;
    path.moveToPoint({r.minX(), r.minY()});
    path.lineToPoint({r.maxX(), r.minY()});
    path.lineToPoint({r.maxX(), r.minY() + r.height() * 0.5});
    path.lineToPoint({r.minX() + r.width() * 0.5, r.maxY()});
    path.lineToPoint({r.minX(), r.minY() + r.height() * 0.5});
    path.closePath();
    path.setLineWidth(1);
    return path;
  }
  Rect r = knobRect.insetBy(5, 5);
  r.origin.y -= 2.5;
  // A radius of half the height gives a circle only while the inset rectangle is square; a wider
  // one becomes a pill.
  auto path = BezierPath::bezierPathWithRoundedRect(r, r.height() / 2, r.height() / 2);
  path.setLineWidth(1.25);
  return path;
}

void SCSliderCell::drawKnob(const Rect& knobRect) {
  const BezierPath path = knobPath(knobRect);
  if (isEnabled())
    appkit::Gradient(Color::colorWithCalibratedWhite(0.9, 1), Color::grayColor()).drawInBezierPath(path, 90);
  else
    appkit::Gradient(Color::lightGrayColor(), Color::darkGrayColor()).drawInBezierPath(path, 90);
  path.stroke();
}

void SCImageKnobSliderCell::drawKnob(const Rect& knobRect) {
  const Rect r = knobRect.integral();
  auto image = SCImageNamed(knobImageName());
  const auto size = image->size();
  // An image wider than the rectangle gets a negative offset and overhangs both sides equally.
  SCDrawImageAtPoint(*image, {r.minX() + (r.width() - size.width) / 2, r.minY()});
}

void SCTexturedSliderCell::drawBarInside(const Rect& rect, bool) {
  const bool matched = isMatchedBarRect(rect);
  Rect outer = rect.insetBy(2, 2);
  outer.size.height = 4;
  Rect inner = rect.insetBy(1.5, 1.5);
  inner.size.height = 5;
  if (matched) {
    // Both bars move together, which keeps the inner outline half a point outside the outer bar on
    // every side.
    outer.origin.y += 3;
    inner.origin.y += 3;
  }
  auto outerPath = BezierPath::bezierPathWithRoundedRect(outer, 2, 2);
  Color::darkGrayColor().set();
  outerPath.fill();
  outerPath.setLineWidth(1);
  outerPath.stroke();
  auto innerPath = BezierPath::bezierPathWithRoundedRect(inner, 2.5, 2.5);
  Color::colorWithCalibratedWhite(20.0 / 255, 1).setStroke();
  innerPath.setLineWidth(1);
  innerPath.stroke();
}

std::string SCTexturedSliderCell::knobImageName() const {
  return numberOfTickMarks() > 0 ? "EP-Slider-Knob" : "EP-Slider-Knob-Round";
}

void SCImageBarSliderCell::drawBarInside(const Rect& rect, bool) {
  auto image = SCImageNamed(barImageName());
  const double h = image->size().height;
  // With y 0, height 21 and an image 5 high, the matched y is 21 − 8 − 7 = 6.
  const double y = isMatchedBarRect(rect) ? rect.minY() + rect.height() - (rect.height() - h) / 2 - 7 : rect.minY() + 1;
  image->drawInRect(Rect(rect.minX() + 2, y, rect.width() - 4, h), {}, appkit::CompositingOperation::SourceOver, 1.0,
                    true);
}
