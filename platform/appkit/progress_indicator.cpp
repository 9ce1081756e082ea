// Progress indicators: value, range, indeterminate state and animation.
#include "appkit/progress_indicator.h"

#include <algorithm>

namespace appkit {

// Holds the state of a progress bar or spinner and tells observers when it changes. Setters pass a
// key name, the field and the new value to setAutomatically(), and changes to the range also go
// through setDoubleValue() to pull the value back inside. The table in keyValueClass() ties the
// same keys to these methods.
ProgressIndicator::ProgressIndicator(const foundation::Rect& frame) : View(frame) {}

void ProgressIndicator::setIndeterminate(bool indeterminate) {
  setAutomatically("indeterminate", indeterminate_, indeterminate);
}

void ProgressIndicator::setDoubleValue(double value) {
  // std::clamp needs low <= high, so a maximum below the minimum is raised to the minimum for this
  // call. With 200 to 100, any value becomes 200.
  setAutomatically("doubleValue", value_, std::clamp(value, min_, std::max(min_, max_)));
}

void ProgressIndicator::setMinValue(double value) {
  setAutomatically("minValue", min_, value);
  // The new minimum must be stored first, because setDoubleValue() clamps against it.
  if (value_ < min_) setDoubleValue(min_);
}

void ProgressIndicator::setMaxValue(double value) {
  setAutomatically("maxValue", max_, value);
  if (value_ > max_) setDoubleValue(max_);
}

void ProgressIndicator::startAnimation(const void*) {
  // A second start changes nothing and so announces nothing.
  if (!animating_) setAutomatically("animating", animating_, true);
}

void ProgressIndicator::stopAnimation(const void*) {
  if (animating_) setAutomatically("animating", animating_, false);
}

void ProgressIndicator::setUsesThreadedAnimation(bool threaded) {
  setAutomatically("usesThreadedAnimation", threaded_, threaded);
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed) {
  setAutomatically("displayedWhenStopped", displayedWhenStopped_, displayed);
}

const foundation::KeyValueClass& ProgressIndicator::keyValueClass() const {
  // Built once, on the first call, on top of the view's own keys.
  static const auto cls =
      foundation::KeyValueClass::describe<ProgressIndicator>(View::keyValueClass(), [](auto& c) {
        c.property("indeterminate", &ProgressIndicator::isIndeterminate, &ProgressIndicator::setIndeterminate);
        c.property("doubleValue", &ProgressIndicator::doubleValue, &ProgressIndicator::setDoubleValue);
        c.property("minValue", &ProgressIndicator::minValue, &ProgressIndicator::setMinValue);
        c.property("maxValue", &ProgressIndicator::maxValue, &ProgressIndicator::setMaxValue);
        // No setter is given, so this key can be read but not written by name.
        c.property("animating", &ProgressIndicator::isAnimating);
        c.property("usesThreadedAnimation", &ProgressIndicator::usesThreadedAnimation,
                   &ProgressIndicator::setUsesThreadedAnimation);
        c.property("displayedWhenStopped", &ProgressIndicator::isDisplayedWhenStopped,
                   &ProgressIndicator::setDisplayedWhenStopped);
      });
  return cls;
}

}  // namespace appkit
