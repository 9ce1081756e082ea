// A progress indicator: a bar or spinner with a value between a minimum and
// a maximum, or indeterminate, and an animation that starts and stops.
#pragma once

#include "appkit/view.h"

namespace appkit {

// Contract.
// - Observable keys: "indeterminate", "doubleValue", "minValue", "maxValue",
//   "animating", "usesThreadedAnimation", "displayedWhenStopped" (setters
//   announce every write).
// - The headless indicator keeps the animation as a state; threaded
//   animation is a setting only.
class ProgressIndicator : public View {
 public:
  enum class Style { Bar = 0, Spinning = 1 };

  explicit ProgressIndicator(const foundation::Rect& frame = {});

  Style style() const { return style_; }
  void setStyle(Style style) { style_ = style; }

  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool indeterminate);
  double doubleValue() const { return value_; }
  // Kept within the minimum and maximum.
  void setDoubleValue(double value);
  void incrementBy(double delta) { setDoubleValue(value_ + delta); }
  double minValue() const { return min_; }
  void setMinValue(double value);
  double maxValue() const { return max_; }
  void setMaxValue(double value);

  // Subclasses that animate by themselves replace these.
  virtual void startAnimation(const void* sender = nullptr);
  virtual void stopAnimation(const void* sender = nullptr);
  bool isAnimating() const { return animating_; }
  bool usesThreadedAnimation() const { return threaded_; }
  void setUsesThreadedAnimation(bool threaded);
  bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
  void setDisplayedWhenStopped(bool displayed);

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  Style style_ = Style::Bar;
  bool indeterminate_ = true;
  double value_ = 0;
  double min_ = 0;
  double max_ = 100;
  bool animating_ = false;
  bool threaded_ = false;
  bool displayedWhenStopped_ = true;
};

}  // namespace appkit
