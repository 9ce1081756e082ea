// The filter steps of a colour adjustment.
#include "lumiro/pages/SCMColorAdjustFilters.h"

#include "lumiro/pages/SCGeometricUtility.h"

using imaging::Filter;
using imaging::FilterValue;
using imaging::FilterVector;

// Returns a reference to the member itself, which is null if the filter could not be made; the
// callers here test for that. A failed creation is tried again on the next call.
const std::shared_ptr<Filter>& SCMColorAdjustFilters::temperatureAndTintFilter() {
  if (!temperatureAndTintFilter_) temperatureAndTintFilter_ = Filter::filterWithName(imaging::kTemperatureAndTintFilterName);
  return temperatureAndTintFilter_;
}

// Filter objects keep their values between uses, so without this call a chain would start from the
// numbers of the previous adjustment.
void SCMColorAdjustFilters::resetFilters() {
  if (auto& filter = temperatureAndTintFilter()) filter->setDefaults();
  if (exposureFilter_) exposureFilter_->setDefaults();
  if (colorControlsFilter_) colorControlsFilter_->setDefaults();
}

// Each step feeds on the image the previous one left, so the order of the apply calls shapes the
// result. Without an input image nothing runs, but the value the caller has just set stays on the
// filter.
void SCMColorAdjustFilters::step(Filter& filter) {
  if (!inputImage_) return;
  filter.setValue(inputImage_, imaging::kFilterInputImageKey);
  // A step whose values the filter cannot take (a number that is not finite
  // from a damaged cache entry) leaves the image as it was.
  if (auto output = filter.outputImage()) inputImage_ = std::move(output);
}

void SCMColorAdjustFilters::applyTintValue(double tint) {
  auto& filter = temperatureAndTintFilter();
  if (!filter) return;
  FilterValue neutral = filter->value(imaging::kFilterInputNeutralKey);
  // Element 0 of the neutral vector is the temperature and element 1 the tint. The part not being
  // changed is read back and written again: after applyTempValue(5000), applyTintValue(10) sets
  // (5000, 10). 6500 stands in when the filter holds no vector.
  const double temperature = neutral.vector() && !neutral.vector()->empty() ? (*neutral.vector())[0] : 6500;
  filter->setValue(FilterVector{temperature, sc_singlePrecision(tint)}, imaging::kFilterInputNeutralKey);
  step(*filter);
}

void SCMColorAdjustFilters::applyTempValue(double temperature) {
  auto& filter = temperatureAndTintFilter();
  if (!filter) return;
  FilterValue neutral = filter->value(imaging::kFilterInputNeutralKey);
  // A vector with fewer than two elements has no tint to keep, so 0 is used.
  const double tint = neutral.vector() && neutral.vector()->size() > 1 ? (*neutral.vector())[1] : 0;
  filter->setValue(FilterVector{sc_singlePrecision(temperature), tint}, imaging::kFilterInputNeutralKey);
  step(*filter);
}

void SCMColorAdjustFilters::applyExposureValue(double exposure) {
  if (!exposureFilter_) exposureFilter_ = Filter::filterWithName(imaging::kExposureAdjustFilterName);
  exposureFilter_->setValue(exposure, imaging::kFilterInputEVKey);
  step(*exposureFilter_);
}

// An input left out keeps whatever the filter holds, which is its default only if resetFilters ran
// since it was last set. The step runs even when all three are absent.
void SCMColorAdjustFilters::applyBrightnessValue(std::optional<double> brightness, std::optional<double> contrast,
                                                 std::optional<double> saturation) {
  if (!colorControlsFilter_) colorControlsFilter_ = Filter::filterWithName(imaging::kColorControlsFilterName);
  if (brightness) colorControlsFilter_->setValue(*brightness, imaging::kFilterInputBrightnessKey);
  if (contrast) colorControlsFilter_->setValue(getConvertedContrastValue(*contrast), imaging::kFilterInputContrastKey);
  if (saturation) colorControlsFilter_->setValue(*saturation, imaging::kFilterInputSaturationKey);
  step(*colorControlsFilter_);
}

double SCMColorAdjustFilters::getConvertedContrastValue(double contrast) {
  const double v = sc_singlePrecision(contrast);
  // The two slopes meet at 1, which is the result for 0. For example -100 gives 0.25, -50 gives
  // 0.625, 50 gives 2.5 and 100 gives 4. Nothing is clamped, so the -100 to 100 range is up to the
  // caller.
  return v < 0 ? v * 0.75 / 100 + 1 : v * 3 / 100 + 1;
}
