// Colour settings: defaults, the applied tests (each value read in single
// precision, so that stored decimals such as -0.004 land on the side of the
// band their float lies on), the temperature limit of the setter, and the
// observation and undo descriptions.
#include "lumiro/pages/SCImageProcessingAttributes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/bundle.h"
#include "lumiro/pages/SCGeometricUtility.h"

using foundation::Dictionary;
using foundation::KeyValueClass;
using foundation::PropertyValue;
using foundation::Value;

namespace {

// The six values: property name, dictionary key, default.
struct ValueKey {
  const char* property;
  const char* key;
  double defaultValue;
  const char* changeName;  // string-table key of the undo action name
};
// Drives the defaults, the reading of stored settings, the undo key paths and the undo action
// names, so a row's property name must match the one registered in keyValueClass. A new row alone
// is not enough: the value also needs its accessors, its test in isModified and a valueProperty
// line.
constexpr ValueKey kValues[] = {
    {"exposureValue", kSCExposureValueKey, 0.0, "EXPOSURE_CHANGE"},
    {"brightnessValue", kSCBrightnessValueKey, 0.0, "GAMA_CHANGE"},
    {"contrastValue", kSCContrastValueKey, 0.0, "CONTRAST_CHANGE"},
    {"saturationValue", kSCSaturationValueKey, 1.0, "SATURATION_CHANGE"},
    {"tempratureValue", kSCTempratureValueKey, 6500.0, "TEMP_CHANGE"},
    {"tintValue", kSCTintValueKey, 0.0, "HUE_CHANGE"},
};


}  // namespace

SCImageProcessingAttributes::SCImageProcessingAttributes() : settings_(defaultAttributes()) {}

SCImageProcessingAttributes::SCImageProcessingAttributes(const std::optional<Dictionary>& propertyList)
    : settings_(defaultAttributes()) {
  if (!propertyList) return;
  // The form comes from a cache file: only numbers are taken.
  for (const ValueKey& v : kValues) {
    // A key that is absent or holds something other than a number leaves the default from the
    // initializer in place: a dictionary with saturation 1.5 alone still gives temperature 6500.
    // The write goes straight to the dictionary, without setters or announcements.
    const Value* stored = propertyList->find(v.key);
    if (stored && (stored->isInteger() || stored->isReal())) settings_.set(v.key, *stored);
  }
}

std::shared_ptr<SCImageProcessingAttributes> SCImageProcessingAttributes::attributesWithPropertyListRepresentation(
    const std::optional<Dictionary>& propertyList) {
  return std::make_shared<SCImageProcessingAttributes>(propertyList);
}

Dictionary SCImageProcessingAttributes::defaultAttributes() {
  Dictionary d;
  for (const ValueKey& v : kValues) d.set(v.key, v.defaultValue);
  return d;
}

std::shared_ptr<SCImageProcessingAttributes> SCImageProcessingAttributes::copy() const {
  // Passing through the constructor filters again: an extra key brought in by
  // setColorAdjustmentSettings does not reach the copy.
  return std::make_shared<SCImageProcessingAttributes>(propertyListRepresentation());
}

std::string SCImageProcessingAttributes::description() const { return Value(settings_).description(); }

double SCImageProcessingAttributes::number(const char* key) const { return settings_.get(key).doubleValue(); }

// Tells no observer by itself, which is why the setters call it inside changeAutomatically under
// their property's name.
void SCImageProcessingAttributes::store(const char* key, double value) { settings_.set(key, value); }

bool SCImageProcessingAttributes::isModified() const {
  // True means that some value lies outside its neutral band, not that the dictionary differs from
  // the defaults: brightness 0.002 alone is stored but gives false.
  return shouldApplyExposure() || shouldApplyBrightness() || shouldApplyContrast() || shouldApplySaturation() ||
         shouldApplyTemprature() || shouldApplyTint();
}

double SCImageProcessingAttributes::exposureValue() const { return number(kSCExposureValueKey); }
void SCImageProcessingAttributes::setExposureValue(double value) {
  changeAutomatically("exposureValue", [&] { store(kSCExposureValueKey, value); });
}
bool SCImageProcessingAttributes::shouldApplyExposure() const {
  const double v = sc_singlePrecision(exposureValue());
  // The band is symmetric and its ends are tested inclusively: 0.018 is left out, 0.02 is applied.
  return v <= -0.018383 || v >= 0.018383;
}

double SCImageProcessingAttributes::brightnessValue() const { return number(kSCBrightnessValueKey); }
void SCImageProcessingAttributes::setBrightnessValue(double value) {
  changeAutomatically("brightnessValue", [&] { store(kSCBrightnessValueKey, value); });
}
bool SCImageProcessingAttributes::shouldApplyBrightness() const {
  const double v = sc_singlePrecision(brightnessValue());
  // The rounding decides at the lower end: a stored -0.004 becomes about -0.00400000019 as a
  // float, which is below the double -0.004, so it is applied.
  return v < -0.004 || v > 0.003676;
}

double SCImageProcessingAttributes::contrastValue() const { return number(kSCContrastValueKey); }
void SCImageProcessingAttributes::setContrastValue(double value) {
  changeAutomatically("contrastValue", [&] { store(kSCContrastValueKey, value); });
}
bool SCImageProcessingAttributes::shouldApplyContrast() const {
  const double v = sc_singlePrecision(contrastValue());
  // The ends differ: exactly -1 still counts as neutral, exactly 1 is applied.
  return v < -1 || v >= 1;
}

double SCImageProcessingAttributes::saturationValue() const { return number(kSCSaturationValueKey); }
void SCImageProcessingAttributes::setSaturationValue(double value) {
  changeAutomatically("saturationValue", [&] { store(kSCSaturationValueKey, value); });
}
bool SCImageProcessingAttributes::shouldApplySaturation() const {
  const double v = sc_singlePrecision(saturationValue());
  // Neutral is 1, and the tolerance lies only below it: 0.995 is left out, while 1.01 is applied.
  return v < 0.99 || v > 1;
}

double SCImageProcessingAttributes::tempratureValue() const { return number(kSCTempratureValueKey); }
void SCImageProcessingAttributes::setTempratureValue(double value) {
  // The rounded number is what gets stored, not the argument: 5000.1 is kept as 5000.10009765625.
  // Limiting comes before the change is announced, so 9000 is only ever seen as 8000.
  double v = sc_singlePrecision(value);
  if (v < kSCMinimumTemprature) v = kSCMinimumTemprature;
  if (v > kSCMaximumTemprature) v = kSCMaximumTemprature;
  changeAutomatically("tempratureValue", [&] { store(kSCTempratureValueKey, v); });
}
bool SCImageProcessingAttributes::shouldApplyTemprature() const {
  // Measured as a distance from the default 6500: 6500.02 is left out, 6500.03 is applied.
  return std::fabs(sc_singlePrecision(tempratureValue()) - 6500) >= 0.025;
}

double SCImageProcessingAttributes::tintValue() const { return number(kSCTintValueKey); }
void SCImageProcessingAttributes::setTintValue(double value) {
  changeAutomatically("tintValue", [&] { store(kSCTintValueKey, value); });
}
bool SCImageProcessingAttributes::shouldApplyTint() const {
  const double v = sc_singlePrecision(tintValue());
  // One-sided around 0: -1 is left out but 0.1 is applied. A stored -1.2 is applied too, since its
  // float is about -1.20000005.
  return v < -1.2 || v > 0;
}

void SCImageProcessingAttributes::setColorAdjustmentSettings(Dictionary settings) {
  // An equal dictionary returns before any announcement. A different one is taken whole, with
  // neither the constructor's filter nor the temperature limit.
  if (settings == settings_) return;
  willChangeValueForKey("colorAdjustmentSettings");
  settings_ = std::move(settings);
  didChangeValueForKey("colorAdjustmentSettings");
}

// All six values change under a single announcement, and none is made when they already equal the
// defaults.
void SCImageProcessingAttributes::resetToDefaultValues() { setColorAdjustmentSettings(defaultAttributes()); }

void SCImageProcessingAttributes::setValuesForKeyPathsWithDictionary(const foundation::PropertyDictionary& values) {
  // Only the six value paths pass; "colorAdjustmentSettings" and "modified" are skipped. Accepted
  // values go through the registered setters, so the temperature is limited again.
  const auto& observed = keyPathsForValuesToObserveForUndo();
  for (const auto& [keyPath, value] : values)
    if (std::find(observed.begin(), observed.end(), keyPath) != observed.end()) setValueForKeyPath(value, keyPath);
}

const std::vector<std::string>& SCImageProcessingAttributes::keyPathsForValuesToObserveForUndo() const {
  // Built on the first call and shared by all objects, so the returned reference stays valid.
  static const std::vector<std::string> keyPaths = [] {
    std::vector<std::string> k;
    for (const ValueKey& v : kValues) k.emplace_back(v.property);
    return k;
  }();
  return keyPaths;
}

std::optional<std::string> SCImageProcessingAttributes::presentablePropertyNameForKeyPath(
    const std::string& keyPath) const {
  for (const ValueKey& v : kValues)
    if (keyPath == v.property) return foundation::Bundle::mainBundle()->localizedString(v.changeName, {});
  return std::nullopt;
}

bool SCImageProcessingAttributes::isEqualToSettings(const ISCUndoableSettings& other) const {
  auto* o = dynamic_cast<const SCImageProcessingAttributes*>(&other);
  // Compares the stored dictionaries, not the visible effect: exposure 0.001 and 0 are unequal
  // although neither is applied.
  return o && o->settings_ == settings_;
}

namespace {

// Key-value coding of one value: the stored number; a nil is ignored.
template <void (SCImageProcessingAttributes::*Set)(double)>
void valueProperty(KeyValueClass::Builder<SCImageProcessingAttributes>& c, const char* name, const char* key) {
  // The getter captures the key pointer, so the key must outlive the class description; the
  // constants passed below do. Writing calls the public setter, which keeps its announcement and
  // any limit.
  c.property(
      name,
      [key](const SCImageProcessingAttributes& a) { return PropertyValue(a.colorAdjustmentSettings().get(key)); },
      [](SCImageProcessingAttributes& a, const PropertyValue& v) {
        if (!v.isNil()) (a.*Set)(v.doubleValue());
      });
}

}  // namespace

const KeyValueClass& SCImageProcessingAttributes::keyValueClass() const {
  using A = SCImageProcessingAttributes;
  // The description is built once and extends the one of Object.
  static const auto cls = KeyValueClass::describe<A>(Object::keyValueClass(), [](auto& c) {
    valueProperty<&A::setExposureValue>(c, "exposureValue", kSCExposureValueKey);
    valueProperty<&A::setBrightnessValue>(c, "brightnessValue", kSCBrightnessValueKey);
    valueProperty<&A::setContrastValue>(c, "contrastValue", kSCContrastValueKey);
    valueProperty<&A::setSaturationValue>(c, "saturationValue", kSCSaturationValueKey);
    valueProperty<&A::setTempratureValue>(c, "tempratureValue", kSCTempratureValueKey);
    valueProperty<&A::setTintValue>(c, "tintValue", kSCTintValueKey);
    c.property(
        "colorAdjustmentSettings", [](const A& a) { return PropertyValue(a.colorAdjustmentSettings()); },
        [](A& a, const PropertyValue& v) {
          if (const Value* d = v.value(); d && d->dictionary()) a.setColorAdjustmentSettings(*d->dictionary());
        });
    c.property("modified", &A::isModified);
    // Manual because the setter sends its own will and did messages, and only for a real
    // difference.
    c.manual("colorAdjustmentSettings");
    std::vector<std::string> six;
    for (const ValueKey& v : kValues) {
      // Replacing the dictionary can alter any value, so observers of a single value must hear of
      // it as well.
      c.affectedBy(v.property, {"colorAdjustmentSettings"});
      six.emplace_back(v.property);
    }
    // isModified reads all six values, so a change of any one may flip it.
    c.affectedBy("modified", six);
  });
  return cls;
}
