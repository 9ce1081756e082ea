// The temperature slider mapping, in two linear pieces that meet at 6500 K
// in the middle of the slider.
#include "lumiro/pages/SCColorTemperatureValueTransformer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "lumiro/pages/SCGeometricUtility.h"

using foundation::PropertyValue;

namespace {

// Converts kelvin to slider positions and back with one linear piece for each half of the slider.
// Both directions read the number in single precision, pick the half by comparing with 6500 K or
// the slider's middle, and hand two whole-number ranges to mappedValueForValue.
constexpr double kLowKelvin = 3500, kNeutralKelvin = 6500, kHighKelvin = 8000;

std::optional<double> singleNumber(const PropertyValue& value) {
  const foundation::Value* v = value.value();
  if (!v || !v->isNumber()) return std::nullopt;
  return sc_singlePrecision(v->doubleValue());
}

std::uint64_t whole(double v) {
  // Written so that NaN gives 0 as well; the cap below keeps the cast within 64 bits.
  if (!(v > 0)) return 0;
  return static_cast<std::uint64_t>(std::min(v, 1e18));
}

}  // namespace

std::shared_ptr<SCColorTemperatureValueTransformer>
SCColorTemperatureValueTransformer::valueTransformerWithMinColorTemperatureUIValue(double minUIValue,
                                                                                   double maxUIValue) {
  return std::make_shared<SCColorTemperatureValueTransformer>(minUIValue, maxUIValue);
}

SCRange SCColorTemperatureValueTransformer::rangeLimitedByMinValue(double minValue, double maxValue) {
  const std::uint64_t lo = whole(minValue), hi = whole(maxValue);
  // Bounds in the wrong order give an empty range, where the unsigned subtraction would wrap to a
  // huge length.
  return {lo, hi > lo ? hi - lo : 0};
}

double SCColorTemperatureValueTransformer::mappedValueForValue(double x, const SCRange& from, const SCRange& to) {
  if (from.length == 0) return std::numeric_limits<double>::max();
  // On a slider from 2000 to 8000, 7250 K maps from {6500, 1500} to {5000, 3000}: s is 2, and
  // 14500 + (5000 - 13000) gives 6500.
  const double s = double(to.length) / double(from.length);
  return s * x + (double(to.location) - double(from.location) * s);
}

PropertyValue SCColorTemperatureValueTransformer::transformedValue(const PropertyValue& value) const {
  auto kelvin = singleNumber(value);
  if (!kelvin) return {};
  const double mid = (min_ + max_) * 0.5;
  if (*kelvin <= kNeutralKelvin)
    return mappedValueForValue(*kelvin, rangeLimitedByMinValue(kLowKelvin, kNeutralKelvin),
                               rangeLimitedByMinValue(min_, mid));
  return mappedValueForValue(*kelvin, rangeLimitedByMinValue(kNeutralKelvin, kHighKelvin),
                             rangeLimitedByMinValue(mid, max_));
}

PropertyValue SCColorTemperatureValueTransformer::reverseTransformedValue(const PropertyValue& value) const {
  auto position = singleNumber(value);
  if (!position) return {};
  const double mid = (min_ + max_) * 0.5;
  // The same split seen from the slider: on 2000 to 8000, position 3500 lies below the middle of
  // 5000 and gives 5000 K.
  if (*position <= mid)
    return mappedValueForValue(*position, rangeLimitedByMinValue(min_, mid),
                               rangeLimitedByMinValue(kLowKelvin, kNeutralKelvin));
  return mappedValueForValue(*position, rangeLimitedByMinValue(mid, max_),
                             rangeLimitedByMinValue(kNeutralKelvin, kHighKelvin));
}
