// The drawn sliders: the plain slider with a drawn bar and knob, the
// textured one of the colour panel with two bars and a knob image, and the
// tint and colour temperature sliders, whose bar is an image.
#pragma once

#include <memory>

#include "appkit/bezier_path.h"
#include "appkit/slider.h"

// Contract (common to the four cells).
// - The standard slider cell has no tick-mark drawing step of its own, so
//   drawWithFrame first fills every tick mark rectangle in grey
//   (drawTickMarksInside), then draws the interior the standard way: the bar
//   step, given the whole track, and the knob.
// - A bar rectangle is "matched" when its height is the cell's own height
//   (within 0.0001); the bar steps place the bar differently then.
// - knobRectFlipped without tick marks is the standard knob rectangle; with
//   them it is taller by the class's amount and moved by it (down when
//   flipped, up otherwise).
// - Images are drawn source-over at full opacity, upright.
class SCSliderCell : public appkit::SliderCell {
 public:
  using SliderCell::drawKnob;
  void drawWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;
  void drawTickMarksInside();
  bool isMatchedBarRect(const foundation::Rect& rect) const;
  foundation::Rect knobRectFlipped(bool flipped) const override;
  // The bar: the rectangle inset 5 × 4, 6 high, radii 3, at the inset y + 1
  // when matched, else the given y − 3; grey 28/255 at alpha 0.8 (dark grey
  // when disabled).
  void drawBarInside(const foundation::Rect& rect, bool flipped) override;
  // The knob: a pointer with tick marks, a round knob without, filled with a
  // gradient at 90 degrees (white 0.9 to grey; light to dark grey when
  // disabled) and stroked in the current colour.
  void drawKnob(const foundation::Rect& knobRect) override;
  appkit::BezierPath knobPath(const foundation::Rect& knobRect) const;

 protected:
  // How much taller the knob rectangle is with tick marks (and how far it moves).
  virtual double tickMarkKnobGrowth() const { return 2; }
};

// The knob image centred in the integral knob rectangle, its origin y at
// the rectangle's minY; 1 point of growth with tick marks.
class SCImageKnobSliderCell : public SCSliderCell {
 public:
  using SCSliderCell::drawKnob;
  void drawKnob(const foundation::Rect& knobRect) override;
  virtual std::string knobImageName() const = 0;

 protected:
  double tickMarkKnobGrowth() const override { return 1; }
};

// Two rounded bars (each 3 lower when matched): the outer (inset 2, 4 high,
// radii 2) filled and outlined in dark grey at width 1, the inner (inset 1.5,
// 5 high, radii 2.5) outlined in grey 20/255 at width 1. Knob image
// "EP-Slider-Knob" with tick marks, "EP-Slider-Knob-Round" without.
class SCTexturedSliderCell : public SCImageKnobSliderCell {
 public:
  void drawBarInside(const foundation::Rect& rect, bool flipped) override;
  std::string knobImageName() const override;
};

// The bar image stretched to (width − 4) at its own height, at x = minX + 2,
// y = minY + height − (height − image height) / 2 − 7 when matched, else
// minY + 1. Knob image "HUD-DownSlider-nob".
class SCImageBarSliderCell : public SCImageKnobSliderCell {
 public:
  void drawBarInside(const foundation::Rect& rect, bool flipped) override;
  std::string knobImageName() const override { return "HUD-DownSlider-nob"; }
  virtual std::string barImageName() const = 0;
};

class SCTintSliderCell : public SCImageBarSliderCell {
 public:
  std::string barImageName() const override { return "Adjust-tint"; }
};

class SCColorTemperatureSliderCell : public SCImageBarSliderCell {
 public:
  std::string barImageName() const override { return "Adjust-temperature"; }
};

class SCSlider : public appkit::Slider {
 public:
  explicit SCSlider(const foundation::Rect& frame = {}) : Slider(frame, std::make_shared<SCSliderCell>()) {}
};

class SCTexturedSlider : public appkit::Slider {
 public:
  explicit SCTexturedSlider(const foundation::Rect& frame = {})
      : Slider(frame, std::make_shared<SCTexturedSliderCell>()) {}
};

class SCTintSlider : public appkit::Slider {
 public:
  explicit SCTintSlider(const foundation::Rect& frame = {}) : Slider(frame, std::make_shared<SCTintSliderCell>()) {}
};

class SCColorTemperatureSlider : public appkit::Slider {
 public:
  explicit SCColorTemperatureSlider(const foundation::Rect& frame = {})
      : Slider(frame, std::make_shared<SCColorTemperatureSliderCell>()) {}
};
