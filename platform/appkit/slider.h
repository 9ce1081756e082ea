// Sliders: a value between a minimum and a maximum shown by a knob on a
// bar, optionally with tick marks, and their cells' drawing steps.
#pragma once

#include "appkit/control.h"

namespace appkit {

enum class TickMarkPosition { Below = 0, Above = 1 };

// Contract.
// - The value is kept within the range; with tick values only it is also
//   moved to the closest tick mark.
// - Standard geometry (horizontal sliders, in the control's flipped
//   coordinates, of the frame last drawn or tracked, the track): the knob is
//   kKnobThickness wide and high; its x runs from the track's minX to maxX −
//   thickness in proportion to the value; without tick marks it is centred
//   vertically, with tick marks it touches the track's edge away from them.
//   Tick mark i is 1 × kTickMarkLength at the centre the knob has for its
//   value, against the track's edge on their side. The cell's natural height
//   is 21 points, 25 with tick marks.
// - drawWithFrame draws the tick marks, then the interior: drawBarInside
//   (given the whole track) and drawKnob (the knob rectangle). Subclasses
//   change the look by overriding the steps.
class SliderCell : public Cell {
 public:
  static constexpr double kKnobThickness = 20;
  static constexpr double kTickMarkLength = 5;

  SliderCell();

  double minValue() const { return min_; }
  void setMinValue(double value);
  double maxValue() const { return max_; }
  void setMaxValue(double value);
  void setDoubleValue(double value) override;
  void setObjectValue(foundation::PropertyValue value) override;
  long numberOfTickMarks() const { return ticks_; }
  void setNumberOfTickMarks(long count);
  TickMarkPosition tickMarkPosition() const { return tickPosition_; }
  void setTickMarkPosition(TickMarkPosition position);
  bool allowsTickMarkValuesOnly() const { return tickValuesOnly_; }
  void setAllowsTickMarkValuesOnly(bool only);
  double tickMarkValueAtIndex(long index) const;
  double closestTickMarkValueToValue(double value) const;
  bool isVertical() const { return false; }
  double knobThickness() const { return kKnobThickness; }

  // The frame the cell was last drawn or tracked in.
  foundation::Rect trackRect() const { return track_; }
  void setTrackRect(const foundation::Rect& rect) { track_ = rect; }
  virtual foundation::Rect knobRectFlipped(bool flipped) const;
  virtual foundation::Rect barRectFlipped(bool flipped) const;
  virtual foundation::Rect rectOfTickMarkAtIndex(long index) const;
  // The value for a point of the track (its x).
  double valueForPoint(foundation::Point point) const;

  foundation::Size cellSize() const override;
  void drawWithFrame(const foundation::Rect& cellFrame, View& controlView) override;
  void drawInteriorWithFrame(const foundation::Rect& cellFrame, View& controlView) override;
  virtual void drawBarInside(const foundation::Rect& rect, bool flipped);
  // Draws the knob in its rectangle (knobRectFlipped).
  void drawKnob();
  virtual void drawKnob(const foundation::Rect& knobRect);

 protected:
  void drawStandardTickMarks();
  bool controlIsFlipped() const;

 private:
  double min_ = 0;
  double max_ = 1;
  long ticks_ = 0;
  TickMarkPosition tickPosition_ = TickMarkPosition::Below;
  bool tickValuesOnly_ = false;
  foundation::Rect track_;
};

class Slider : public Control {
 public:
  explicit Slider(const foundation::Rect& frame = {}, std::shared_ptr<SliderCell> cell = nullptr);

  SliderCell& sliderCell() const;
  double minValue() const { return sliderCell().minValue(); }
  void setMinValue(double value) { sliderCell().setMinValue(value); }
  double maxValue() const { return sliderCell().maxValue(); }
  void setMaxValue(double value) { sliderCell().setMaxValue(value); }
  long numberOfTickMarks() const { return sliderCell().numberOfTickMarks(); }
  void setNumberOfTickMarks(long count) { sliderCell().setNumberOfTickMarks(count); }
  double closestTickMarkValueToValue(double value) const { return sliderCell().closestTickMarkValueToValue(value); }

  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event& event) override;

 private:
  void track(const Event& event);
  bool dragging_ = false;
};

}  // namespace appkit
