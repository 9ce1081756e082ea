// Colour settings: the applied tests read in single precision, the
// temperature limit of the setter only, the property-list form, observation
// (each value hears the whole dictionary, "modified" hears the six), the undo
// description, the contrast conversion and the two slider transformers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/value_transformer.h"
#include "lumiro/pages/SCColorTemperatureValueTransformer.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCInvertNumberTransformer.h"
#include "lumiro/pages/SCMColorAdjustFilters.h"

using foundation::Dictionary;
using foundation::KeyValueChange;
using foundation::ObservingOptions;
using foundation::PropertyValue;

namespace {

using Setter = void (SCImageProcessingAttributes::*)(double);
using AppliedTest = bool (SCImageProcessingAttributes::*)() const;

TEST(SCImageProcessingAttributesTest, AppliedTestsReadTheValueInSinglePrecision) {
  // Pairs one setter with the test that belongs to it, as member pointers, so a single loop can
  // cover all six values.
  struct Case {
    const char* name;
    Setter set;
    AppliedTest test;
    double value;
    bool applied;
  };
  using A = SCImageProcessingAttributes;
  // The values sit close to both sides of each limit, and the neutral bands are not symmetrical.
  // Contrast -1 is still neutral while 1 is applied; tint -1 is neutral while 0.5 is applied;
  // saturation is neutral at 0.99 and at 1 but applied at 1.01. Changing a comparison from strict
  // to inclusive can therefore flip a case.
  const Case cases[] = {
      {"exposure 0.018383", &A::setExposureValue, &A::shouldApplyExposure, 0.018383, true},
      {"exposure -0.018383", &A::setExposureValue, &A::shouldApplyExposure, -0.018383, true},
      {"exposure 0.018", &A::setExposureValue, &A::shouldApplyExposure, 0.018, false},
      {"brightness -0.004", &A::setBrightnessValue, &A::shouldApplyBrightness, -0.004, true},
      {"brightness 0.003676", &A::setBrightnessValue, &A::shouldApplyBrightness, 0.003676, true},
      {"brightness 0", &A::setBrightnessValue, &A::shouldApplyBrightness, 0, false},
      {"brightness 0.0036", &A::setBrightnessValue, &A::shouldApplyBrightness, 0.0036, false},
      {"saturation 0.99", &A::setSaturationValue, &A::shouldApplySaturation, 0.99, false},
      {"saturation 1", &A::setSaturationValue, &A::shouldApplySaturation, 1, false},
      {"saturation 0.98", &A::setSaturationValue, &A::shouldApplySaturation, 0.98, true},
      {"saturation 1.01", &A::setSaturationValue, &A::shouldApplySaturation, 1.01, true},
      {"contrast -1", &A::setContrastValue, &A::shouldApplyContrast, -1, false},
      {"contrast 1", &A::setContrastValue, &A::shouldApplyContrast, 1, true},
      {"contrast 0.99", &A::setContrastValue, &A::shouldApplyContrast, 0.99, false},
      {"contrast -1.01", &A::setContrastValue, &A::shouldApplyContrast, -1.01, true},
      {"tint 0", &A::setTintValue, &A::shouldApplyTint, 0, false},
      {"tint -1.0", &A::setTintValue, &A::shouldApplyTint, -1.0, false},
      {"tint -1.2", &A::setTintValue, &A::shouldApplyTint, -1.2, true},
      {"tint 0.5", &A::setTintValue, &A::shouldApplyTint, 0.5, true},
      {"temperature 6500.02", &A::setTempratureValue, &A::shouldApplyTemprature, 6500.02, false},
      {"temperature 6500.03", &A::setTempratureValue, &A::shouldApplyTemprature, 6500.03, true},
      {"temperature 3000", &A::setTempratureValue, &A::shouldApplyTemprature, 3000, true},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh defaults, so the value just set is the only one that can make
    // the settings modified.
    A attributes;
    (attributes.*c.set)(c.value);
    EXPECT_EQ((attributes.*c.test)(), c.applied) << c.name;
    // Modified follows the applied tests, not plain inequality with the defaults: exposure 0.018
    // is stored, yet the settings still count as unmodified.
    EXPECT_EQ(attributes.isModified(), c.applied) << c.name;
  }
  A fresh;
  EXPECT_FALSE(fresh.isModified());
  EXPECT_EQ(fresh.propertyListRepresentation(), SCImageProcessingAttributes::defaultAttributes());
}

TEST(SCImageProcessingAttributesTest, TemperatureIsLimitedByItsSetterOnly) {
  SCImageProcessingAttributes a;
  // The setter limits to 3500 through 8000, so 3000 is raised and 9000 lowered to the nearer end
  // instead of being refused.
  a.setTempratureValue(3000);
  EXPECT_EQ(a.tempratureValue(), 3500);
  a.setTempratureValue(9000);
  EXPECT_EQ(a.tempratureValue(), 8000);
  a.setTempratureValue(6500.02);
  // The setter also rounds to single precision. Near 6500 floats lie 1/2048 apart, so 6500.02 is
  // kept as 6500.02001953125 and a comparison with the plain double would fail.
  EXPECT_EQ(a.tempratureValue(), double(6500.02f));
  // Through key-value coding (bindings, undo) too.
  a.setValueForKey(12000, "tempratureValue");
  EXPECT_EQ(a.tempratureValue(), 8000);
  // A stored form keeps what it holds.
  auto cached = SCImageProcessingAttributes::attributesWithPropertyListRepresentation(
      Dictionary{{kSCTempratureValueKey, 9000}, {kSCExposureValueKey, 0.5}, {"Other", 1},
                 {kSCTintValueKey, "not a number"}});
  // 9000 lies above the setter's limit and survives, so reading a stored form must not go through
  // the setter.
  EXPECT_EQ(cached->tempratureValue(), 9000);
  EXPECT_EQ(cached->exposureValue(), 0.5);
  // A value of the wrong type is passed over and the default stays.
  EXPECT_EQ(cached->tintValue(), 0);
  // The form written out has all six values whatever was read in: here three known keys and one
  // foreign one, which is dropped.
  EXPECT_EQ(cached->propertyListRepresentation().size(), 6u);
  EXPECT_FALSE(cached->propertyListRepresentation().contains("Other"));
  // No stored form at all gives the defaults.
  EXPECT_EQ(SCImageProcessingAttributes::attributesWithPropertyListRepresentation(std::nullopt)
                ->propertyListRepresentation(),
            SCImageProcessingAttributes::defaultAttributes());
  // Copies are equal and separate.
  auto copy = cached->copy();
  // Equality goes by the values, since the copy is another object. Changing the copy's exposure to
  // 1 must leave 0.5 in the source.
  EXPECT_TRUE(copy->isEqualToSettings(*cached));
  copy->setExposureValue(1);
  EXPECT_FALSE(copy->isEqualToSettings(*cached));
  EXPECT_EQ(cached->exposureValue(), 0.5);
}

TEST(SCImageProcessingAttributesTest, ObserversHearValuesWholeDictionariesAndModified) {
  auto a = std::make_shared<SCImageProcessingAttributes>();
  std::vector<std::string> heard;
  std::vector<PropertyValue> oldExposure;
  // Observes one key and notes its name at every change. The key is captured by value because the
  // parameter is gone by the time the callback runs; the two lists are captured by reference and
  // outlive the calls made here.
  auto record = [&](const char* key) {
    return a->observe(key, ObservingOptions::Old, [&, key](const KeyValueChange& change) {
      heard.emplace_back(key);
      if (std::string(key) == "exposureValue") oldExposure.push_back(change.oldValue);
    });
  };
  auto o1 = record("exposureValue"), o2 = record("tintValue"), o3 = record("modified"),
       o4 = record("colorAdjustmentSettings");
  a->setExposureValue(0.7);
  // Sets are compared, so neither the order of the announcements nor a repeated one matters. One
  // setter announces its own key and "modified", but not tint or the whole dictionary.
  EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()), (std::set<std::string>{"exposureValue", "modified"}));
  heard.clear();
  // Resetting replaces the dictionary as a whole, so tint is announced as well although it was 0
  // before and after.
  a->resetToDefaultValues();
  // The dictionary, both values and modified.
  EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()),
            (std::set<std::string>{"colorAdjustmentSettings", "exposureValue", "tintValue", "modified"}));
  // The old value is exactly the double 0.7, so exposure, unlike temperature, is not rounded to
  // single precision when it is set.
  EXPECT_EQ(oldExposure.back().doubleValue(), 0.7);
  heard.clear();
  a->resetToDefaultValues();  // already the defaults: nothing announced
  // Assigning a dictionary equal to the present one is silent too, so observers are spared a
  // change that changes nothing.
  a->setColorAdjustmentSettings(SCImageProcessingAttributes::defaultAttributes());
  EXPECT_TRUE(heard.empty());
  a->setValueForKey(PropertyValue(), "exposureValue");  // a nil is ignored
  EXPECT_EQ(a->exposureValue(), 0);
}

TEST(SCImageProcessingAttributesTest, UndoDescription) {
  SCImageProcessingAttributes a;
  // Vectors are compared, so the order of the keys counts here. The dictionary key is not among
  // them; undo works on the single values.
  EXPECT_EQ(a.keyPathsForValuesToObserveForUndo(),
            (std::vector<std::string>{"exposureValue", "brightnessValue", "contrastValue", "saturationValue",
                                      "tempratureValue", "tintValue"}));
  EXPECT_EQ(a.presentablePropertyNameForKeyPath("exposureValue"), "Exposure Change");
  EXPECT_EQ(a.presentablePropertyNameForKeyPath("brightnessValue"), "Brightness Change");
  EXPECT_EQ(a.presentablePropertyNameForKeyPath("tintValue"), "Tint Change");
  // A key that is not observed for undo has no name to present.
  EXPECT_EQ(a.presentablePropertyNameForKeyPath("colorAdjustmentSettings"), std::nullopt);
  EXPECT_FALSE(a.shouldRejectUndoRegistrationForKeyPath("exposureValue"));
  EXPECT_TRUE(a.keyPathsForValuesAssociatedWithValueForKeyPath("exposureValue").empty());
  // Values written back go through the setters (temperature limit
  // included); other keys are left alone.
  a.setValuesForKeyPathsWithDictionary({{"tempratureValue", 2000}, {"contrastValue", 40}, {"colorAdjustmentSettings", 1}});
  // 2000 was written back and the setter raised it to 3500.
  EXPECT_EQ(a.tempratureValue(), 3500);
  EXPECT_EQ(a.contrastValue(), 40);
  EXPECT_EQ(a.description(), foundation::Value(a.propertyListRepresentation()).description());
}

TEST(SCMColorAdjustFiltersTest, ContrastConversion) {
  struct Case {
    double in, out;
  };
  // Two straight lines meet at 0, where the factor is 1. Below it a step is worth 0.75 / 100, so
  // -50 gives 1 - 0.375 = 0.625; above it 3 / 100, so 50 gives 1 + 1.5 = 2.5.
  for (const Case& c : {Case{-100, 0.25}, Case{-50, 0.625}, Case{0, 1}, Case{50, 2.5}, Case{100, 4}})
    EXPECT_DOUBLE_EQ(SCMColorAdjustFilters::getConvertedContrastValue(c.in), c.out) << c.in;
}

TEST(ValueTransformersTest, TemperatureSliderBothWays) {
  auto t = SCColorTemperatureValueTransformer::valueTransformerWithMinColorTemperatureUIValue(2000, 8000);
  struct Case {
    double kelvin, slider;
  };
  // The neutral 6500 sits at 5000, the middle of the slider from 2000 to 8000. Below it one kelvin
  // is one slider unit (3500 gives 2000); above it one kelvin is two, so 7000 gives 5000 + 2 * 500
  // = 6000. A temperature of 3000 is not limited but carried on along the lower line to 1500.
  for (const Case& c : {Case{3500, 2000}, Case{6500, 5000}, Case{7000, 6000}, Case{8000, 8000}, Case{3000, 1500}}) {
    EXPECT_DOUBLE_EQ(t->transformedValue(c.kelvin).doubleValue(), c.slider) << c.kelvin;
    // The way back is checked only for temperatures from 3500 up, the low end of the slider.
    if (c.kelvin >= 3500) {
      EXPECT_DOUBLE_EQ(t->reverseTransformedValue(c.slider).doubleValue(), c.kelvin) << c.slider;
    }
  }
  EXPECT_TRUE(t->allowsReverseTransformation());
  EXPECT_TRUE(t->transformedValue(PropertyValue()).isNil());
  // A range is a start and a length. Both limits lose their fraction before the subtraction: 5000
  // - 2000 = 3000, where subtracting first would give 2999.3.
  EXPECT_EQ(SCColorTemperatureValueTransformer::rangeLimitedByMinValue(2000.9, 5000.2), (SCRange{2000, 3000}));
  // A range of length 0 offers nothing to scale by; the answer is the largest double, not a
  // division by zero.
  EXPECT_EQ(SCColorTemperatureValueTransformer::mappedValueForValue(5, {10, 0}, {0, 10}),
            std::numeric_limits<double>::max());
  // Registered by name, the later registration replacing the earlier.
  foundation::ValueTransformer::setValueTransformer(t, "SCColorTemperatureValueTransformer");
  EXPECT_EQ(foundation::ValueTransformer::valueTransformerForName("SCColorTemperatureValueTransformer"), t);
}

TEST(ValueTransformersTest, InvertNumber) {
  auto straighten = SCInvertNumberTransformer::valueTransformerWithMinValue(-45, 45);
  // The value is mirrored within its range: minimum plus maximum, minus the value. From -45 to 45
  // the sum is 0, so only the sign changes, and the way back is the same step.
  EXPECT_EQ(straighten->transformedValue(30).doubleValue(), -30);
  EXPECT_EQ(straighten->reverseTransformedValue(-30).doubleValue(), 30);
  auto tenth = SCInvertNumberTransformer::valueTransformerWithMinValue(0, 10);
  // Here the sum is 0 + 10 = 10, so 3 becomes 7.
  EXPECT_EQ(tenth->invertingValue(), 10);
  EXPECT_EQ(tenth->transformedValue(3).doubleValue(), 7);
  // The input passes through single precision, where 0.1 is slightly more than 0.1. The result is
  // therefore a little below 9.9, by more than this comparison tolerates.
  EXPECT_DOUBLE_EQ(tenth->transformedValue(0.1).doubleValue(), 10 - double(0.1f));
}

}  // namespace
