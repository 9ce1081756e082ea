// Between a colour temperature in kelvin and the position of the colour
// panel's temperature slider: 3500 K to 6500 K fill the lower half of the
// slider, 6500 K to 8000 K the upper half. Registered by name for bindings.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/value_transformer.h"

// A range of unsigned whole numbers.
struct SCRange {
  std::uint64_t location = 0;
  std::uint64_t length = 0;
  bool operator==(const SCRange&) const = default;
};

class SCColorTemperatureValueTransformer : public foundation::ValueTransformer {
 public:
  // The slider positions that stand for 3500 K and 8000 K.
  SCColorTemperatureValueTransformer(double minUIValue, double maxUIValue)
      : min_(minUIValue), max_(maxUIValue) {}
  static std::shared_ptr<SCColorTemperatureValueTransformer> valueTransformerWithMinColorTemperatureUIValue(
      double minUIValue, double maxUIValue);

  double minUIAcessibleTemperatureValue() const { return min_; }
  double maxUIAcessibleTemperatureValue() const { return max_; }

  // Kelvin (read in single precision) to a slider position, extrapolated
  // beyond 3500 K and 8000 K; a double number. Nil for anything but a number.
  foundation::PropertyValue transformedValue(const foundation::PropertyValue& value) const override;
  bool allowsReverseTransformation() const override { return true; }
  // A slider position to kelvin.
  foundation::PropertyValue reverseTransformedValue(const foundation::PropertyValue& value) const override;

  // x mapped linearly from one range onto the other; the largest finite
  // double for an empty source range.
  static double mappedValueForValue(double x, const SCRange& from, const SCRange& to);
  // [trunc(min), trunc(max)] as location and length; negative bounds count as 0.
  static SCRange rangeLimitedByMinValue(double minValue, double maxValue);

 private:
  double min_, max_;
};
