// A slider that runs the other way: a value v shows as (min + max) - v, and
// back the same. The straighten and colour panels register it by name.
#pragma once

#include <memory>

#include "foundation/value_transformer.h"

class SCInvertNumberTransformer : public foundation::ValueTransformer {
 public:
  SCInvertNumberTransformer(double minValue, double maxValue) : invertingValue_(minValue + maxValue) {}
  static std::shared_ptr<SCInvertNumberTransformer> valueTransformerWithMinValue(double minValue, double maxValue);

  double invertingValue() const { return invertingValue_; }
  double invertedValue(double value) const { return invertingValue_ - value; }

  // The number read in single precision, inverted, as a double number; nil
  // for anything but a number.
  foundation::PropertyValue transformedValue(const foundation::PropertyValue& value) const override;
  bool allowsReverseTransformation() const override { return true; }
  foundation::PropertyValue reverseTransformedValue(const foundation::PropertyValue& value) const override {
    return transformedValue(value);
  }

 private:
  double invertingValue_;
};
