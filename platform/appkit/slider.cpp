// Sliders: range, tick marks, the standard geometry and drawing, tracking.
#include "appkit/slider.h"

#include <algorithm>
#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/event.h"
#include "appkit/gradient.h"
#include "appkit/graphics_context.h"
#include "appkit/view.h"

namespace appkit {

using foundation::Point;
using foundation::Rect;
using foundation::Size;

// Stores the starting 0 straight in the base cell. It lies within the default range of 0 to 1.
SliderCell::SliderCell() { Cell::setObjectValue(0.0); }

void SliderCell::setMinValue(double value) {
  min_ = value;
  // Storing the value again fits it to the new range: 0.8 becomes 0.5 when the maximum drops to
  // 0.5. Raising the maximum later does not bring 0.8 back.
  setDoubleValue(doubleValue());
}

void SliderCell::setMaxValue(double value) {
  max_ = value;
  setDoubleValue(doubleValue());
}

// Object values take the same way as doubles, so they too are held to the range and the tick
// marks.
void SliderCell::setObjectValue(foundation::PropertyValue value) { setDoubleValue(value.doubleValue()); }

void SliderCell::setDoubleValue(double value) {
  if (!std::isfinite(value)) value = min_;
  // The ends are set one at a time, so the minimum can for a while exceed the maximum. std::clamp
  // needs its bounds in order, hence the min and max.
  value = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  if (tickValuesOnly_ && ticks_ > 0) value = closestTickMarkValueToValue(value);
  // The base version is named because this class's setObjectValue calls setDoubleValue, and the
  // two would recurse without end.
  Cell::setObjectValue(value);
}

void SliderCell::setNumberOfTickMarks(long count) {
  ticks_ = std::max(0L, count);
  setDoubleValue(doubleValue());
}

void SliderCell::setTickMarkPosition(TickMarkPosition position) {
  tickPosition_ = position;
  redisplay();
}

void SliderCell::setAllowsTickMarkValuesOnly(bool only) {
  tickValuesOnly_ = only;
  setDoubleValue(doubleValue());
}

double SliderCell::tickMarkValueAtIndex(long index) const {
  // A single tick mark sits in the middle of the range. Returning here also keeps the division
  // below from having a zero divisor.
  if (ticks_ <= 1) return (min_ + max_) / 2;
  index = std::clamp(index, 0L, ticks_ - 1);
  return min_ + (max_ - min_) * double(index) / double(ticks_ - 1);
}

double SliderCell::closestTickMarkValueToValue(double value) const {
  if (ticks_ == 0) return value;
  if (ticks_ == 1) return (min_ + max_) / 2;
  if (max_ == min_) return min_;
  // In a range of 0 to 100 with 5 tick marks the step is 25. The value 40 is 1.6 steps up, rounds
  // to 2 and gives 50.
  const double step = (max_ - min_) / double(ticks_ - 1);
  const double i = std::clamp(std::round((value - min_) / step), 0.0, double(ticks_ - 1));
  return min_ + step * i;
}

namespace {
// An empty or reversed range gives 0, which puts the knob at the left end.
double fraction(double value, double min, double max) { return max > min ? (value - min) / (max - min) : 0; }
}  // namespace

Rect SliderCell::knobRectFlipped(bool flipped) const {
  const Rect t = track_;
  // The knob travels the track's width less its own: on a track 220 wide starting at 0, half the
  // range gives x = 200 * 0.5 = 100.
  const double x = t.minX() + (t.width() - kKnobThickness) * fraction(doubleValue(), min_, max_);
  double y;
  if (ticks_ == 0) {
    y = t.minY() + std::floor((t.height() - kKnobThickness) / 2);
  } else {
    // Against the edge away from the tick marks (the top when they are below).
    const bool below = tickPosition_ == TickMarkPosition::Below;
    const bool atMinY = flipped ? below : !below;
    y = atMinY ? t.minY() : t.maxY() - kKnobThickness;
  }
  return Rect(x, y, kKnobThickness, kKnobThickness);
}

Rect SliderCell::barRectFlipped(bool flipped) const {
  const Rect knob = knobRectFlipped(flipped);
  const double h = 5;
  // Inset by half a knob at both ends, so the knob's centre is over an end of the bar at the
  // minimum and the maximum. The height follows the knob, which moves aside for tick marks.
  return Rect(track_.minX() + kKnobThickness / 2, knob.midY() - h / 2, std::max(0.0, track_.width() - kKnobThickness), h);
}

Rect SliderCell::rectOfTickMarkAtIndex(long index) const {
  const bool flipped = controlIsFlipped();
  const double f = fraction(tickMarkValueAtIndex(index), min_, max_);
  // The same centre as the knob has for this value, so the two formulas must change together.
  const double cx = track_.minX() + kKnobThickness / 2 + (track_.width() - kKnobThickness) * f;
  const bool below = tickPosition_ == TickMarkPosition::Below;
  const bool atMaxY = flipped ? below : !below;
  const double y = atMaxY ? track_.maxY() - kTickMarkLength : track_.minY();
  return Rect(std::floor(cx), y, 1, kTickMarkLength);
}

double SliderCell::valueForPoint(Point point) const {
  const double usable = track_.width() - kKnobThickness;
  if (usable <= 0) return min_;
  // The reverse of knobRectFlipped, measured to the knob's centre: on a track 220 wide starting at
  // 0, x = 60 gives (60 - 10) / 200 = 0.25. Points beyond the ends give the end values.
  const double f = std::clamp((point.x - track_.minX() - kKnobThickness / 2) / usable, 0.0, 1.0);
  return min_ + (max_ - min_) * f;
}

Size SliderCell::cellSize() const { return {std::max(track_.width(), 2 * kKnobThickness), ticks_ > 0 ? 25.0 : 21.0}; }

// Without a control view the cell counts as flipped.
bool SliderCell::controlIsFlipped() const { return controlView() ? controlView()->isFlipped() : true; }

void SliderCell::drawStandardTickMarks() {
  Color::colorWithCalibratedWhite(0.35, 1).setFill();
  for (long i = 0; i < ticks_; ++i) rectFill(rectOfTickMarkAtIndex(i));
}

void SliderCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  track_ = cellFrame;
  drawStandardTickMarks();
  drawInteriorWithFrame(cellFrame, controlView);
}

void SliderCell::drawInteriorWithFrame(const Rect& cellFrame, View& controlView) {
  // Set here as well, so that the interior can be drawn without drawWithFrame and still use the
  // right track.
  track_ = cellFrame;
  drawBarInside(cellFrame, controlView.isFlipped());
  drawKnob();
}

void SliderCell::drawBarInside(const Rect&, bool flipped) {
  auto bar = BezierPath::bezierPathWithRoundedRect(barRectFlipped(flipped), 2.5, 2.5);
  Color::colorWithCalibratedWhite(isEnabled() ? 0.7 : 0.85, 1).setFill();
  bar.fill();
}

void SliderCell::drawKnob() { drawKnob(knobRectFlipped(controlIsFlipped())); }

void SliderCell::drawKnob(const Rect& knobRect) {
  auto knob = BezierPath::bezierPathWithOvalInRect(knobRect.insetBy(2, 2));
  Color::colorWithCalibratedWhite(isHighlighted() ? 0.85 : 0.98, 1).setFill();
  knob.fill();
  Color::colorWithCalibratedWhite(0.55, 1).setStroke();
  knob.setLineWidth(1);
  knob.stroke();
}

Slider::Slider(const Rect& frame, std::shared_ptr<SliderCell> cell)
    : Control(frame, cell ? std::static_pointer_cast<Cell>(std::move(cell)) : std::make_shared<SliderCell>()) {
  sliderCell().setTrackRect(bounds());
  setContinuous(true);
}

// The cast is unchecked and relies on the control's cell being a SliderCell, as the constructor
// provides.
SliderCell& Slider::sliderCell() const { return static_cast<SliderCell&>(*cell()); }

void Slider::track(const Event& event) {
  // The track is brought up to the current bounds first, since valueForPoint measures against it
  // and the slider may have been resized since it was last drawn.
  sliderCell().setTrackRect(bounds());
  const Point p = convertPointFromView(event.locationInWindow(), nullptr);
  sliderCell().setDoubleValue(sliderCell().valueForPoint(p));
  // Sent after the value is stored, so the target reads the new one.
  if (isContinuous()) sendAction(action(), target().get());
}

void Slider::mouseDown(const Event& event) {
  if (!isEnabled()) return;
  dragging_ = true;
  cell()->setHighlighted(true);
  track(event);
}

void Slider::mouseDragged(const Event& event) {
  if (dragging_) track(event);
}

void Slider::mouseUp(const Event& event) {
  // A press on a disabled slider never set dragging_, so its release does nothing.
  if (!dragging_) return;
  dragging_ = false;
  cell()->setHighlighted(false);
  // A continuous slider has already sent its action on the press and each drag. Otherwise track()
  // only stores the final value, and the action goes out once here.
  if (!isContinuous()) {
    track(event);
    sendAction(action(), target().get());
  }
}

}  // namespace appkit
