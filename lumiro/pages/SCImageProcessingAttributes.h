// The colour settings of a page: six numbers (exposure, brightness,
// contrast, saturation, colour temperature, tint) in one dictionary whose
// keys the crash-restore cache stores, a test per value that says whether it
// is far enough from neutral to be applied, and the undo description the undo
// handler works from.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/key_value.h"
#include "foundation/value.h"
#include "lumiro/pages/ISCUndoableSettings.h"

// Dictionary keys, spelt as the stored cache files have them.
inline constexpr const char* kSCExposureValueKey = "CIExposureAdjust";
inline constexpr const char* kSCBrightnessValueKey = "CIColorControls_Brighness";
inline constexpr const char* kSCContrastValueKey = "CIColorControls_Contrast";
inline constexpr const char* kSCSaturationValueKey = "CIColorControls_Saturation";
inline constexpr const char* kSCTempratureValueKey = "CIRawImage_Temprature";
inline constexpr const char* kSCTintValueKey = "CIRawImage_Tint";

// The temperature setter keeps values within these bounds (kelvin).
inline constexpr double kSCMinimumTemprature = 3500;
inline constexpr double kSCMaximumTemprature = 8000;

class SCImageProcessingAttributes : public ISCUndoableSettings {
 public:
  // init: the defaults.
  SCImageProcessingAttributes();
  // The defaults, then each of the six keys the dictionary holds a number
  // for (taken as it is, without the temperature limit); other keys are
  // ignored. No dictionary: the defaults.
  explicit SCImageProcessingAttributes(const std::optional<foundation::Dictionary>& propertyList);
  static std::shared_ptr<SCImageProcessingAttributes> attributesWithPropertyListRepresentation(
      const std::optional<foundation::Dictionary>& propertyList);
  // A new dictionary of the six defaults.
  static foundation::Dictionary defaultAttributes();

  foundation::Dictionary propertyListRepresentation() const { return settings_; }
  // copyWithZone: a new object from this one's property-list form.
  std::shared_ptr<SCImageProcessingAttributes> copy() const;
  // The dictionary's description.
  std::string description() const override;
  // Any of the six tests true (asked in the table's order).
  bool isModified() const;

  // Getters give the stored number; setters store it unchanged (the
  // temperature through its limit). Through key-value coding a nil value is
  // ignored.
  double exposureValue() const;
  void setExposureValue(double value);
  bool shouldApplyExposure() const;
  double brightnessValue() const;
  void setBrightnessValue(double value);
  bool shouldApplyBrightness() const;
  // On a scale of -100 to 100.
  double contrastValue() const;
  void setContrastValue(double value);
  bool shouldApplyContrast() const;
  double saturationValue() const;
  void setSaturationValue(double value);
  bool shouldApplySaturation() const;
  // Kelvin. Read in single precision: below 3500 stores 3500, above 8000 stores 8000.
  double tempratureValue() const;
  void setTempratureValue(double value);
  bool shouldApplyTemprature() const;
  double tintValue() const;
  void setTintValue(double value);
  bool shouldApplyTint() const;

  // The whole dictionary. The setter announces "colorAdjustmentSettings"
  // (and so every value) only when the new dictionary differs.
  const foundation::Dictionary& colorAdjustmentSettings() const { return settings_; }
  void setColorAdjustmentSettings(foundation::Dictionary settings);
  void resetToDefaultValues();

  // ISCUndoableSettings. Every change of the six values is recorded.
  void setValuesForKeyPathsWithDictionary(const foundation::PropertyDictionary& keyPathToValue) override;
  const std::vector<std::string>& keyPathsForValuesToObserveForUndo() const override;
  // The localized text of "EXPOSURE_CHANGE", "GAMA_CHANGE", "CONTRAST_CHANGE",
  // "SATURATION_CHANGE", "TEMP_CHANGE" or "HUE_CHANGE"; nothing for other key paths.
  std::optional<std::string> presentablePropertyNameForKeyPath(const std::string& keyPath) const override;
  std::shared_ptr<ISCUndoableSettings> copySettings() const override { return copy(); }
  bool isEqualToSettings(const ISCUndoableSettings& other) const override;

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  double number(const char* key) const;
  void store(const char* key, double value);
  foundation::Dictionary settings_;
};
