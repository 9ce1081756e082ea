// Scan presets: named sets of scan options (type, source, orientation, mode,
// resolution, crop, optimize, deskew, duplex, duplex bindings), each an
// option with its choices, stored as a dictionary of option names to values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/key_value.h"
#include "foundation/value.h"

// One choice of an option.
class SCPPresetChoice : public foundation::Object {
 public:
  SCPPresetChoice(foundation::Value value, std::string localizedName, bool enabled = true)
      : value_(std::move(value)), localizedName_(std::move(localizedName)), enabled_(enabled) {}
  const foundation::Value& value() const { return value_; }
  const std::string& localizedName() const { return localizedName_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on) { setAutomatically("enabled", enabled_, on); }
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  foundation::Value value_;
  std::string localizedName_;
  bool enabled_;
};

// Observable: "currentChoice", "enabled".
class SCPPresetOption : public foundation::Object {
 public:
  SCPPresetOption(std::string name, std::vector<std::shared_ptr<SCPPresetChoice>> choices, foundation::Value defaultValue);
  std::shared_ptr<SCPPresetOption> copy() const;

  const std::string& name() const { return name_; }
  const std::vector<std::shared_ptr<SCPPresetChoice>>& availableChoices() const { return choices_; }
  std::shared_ptr<SCPPresetChoice> currentChoice() const { return current_; }
  // Selects the choice whose value equals `value` (numbers compare by value,
  // so YES equals 1); false, and nothing changes, when there is none.
  bool selectChoiceWithValue(const foundation::Value& value);
  std::shared_ptr<SCPPresetChoice> choiceWithValue(const foundation::Value& value) const;
  // Adds a choice (resolutions a device offers beyond the usual ones).
  void addChoice(std::shared_ptr<SCPPresetChoice> choice);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on) { setAutomatically("enabled", enabled_, on); }

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  std::string name_;
  std::vector<std::shared_ptr<SCPPresetChoice>> choices_;
  std::shared_ptr<SCPPresetChoice> current_;
  bool enabled_ = true;
};

// Observable: "name", "modified", and each option under its name ("type",
// "source", …; the option objects stay for the preset's life). Main thread only.
class SCPScanPreset : public foundation::Object {
 public:
  // The standard settings.
  static std::shared_ptr<SCPScanPreset> create(std::string name = {});
  // Options set from a dictionary of option names to values (the stored
  // form); entries with unknown names or values keep the defaults.
  static std::shared_ptr<SCPScanPreset> presetWithParameters(const foundation::Dictionary& parameters);
  static std::shared_ptr<SCPScanPreset> initWithParameters(const foundation::Dictionary& parameters) {
    return presetWithParameters(parameters);
  }
  foundation::Dictionary propertyListRepresentation() const;
  std::shared_ptr<SCPScanPreset> copy() const;

  const std::string& name() const { return name_; }
  void setName(std::string name) { setAutomatically("name", name_, std::move(name)); }
  // The framework's texts for its own preset names, else the name itself.
  std::string localizedName() const;
  bool isModified() const { return modified_; }
  void setModified(bool modified) { setAutomatically("modified", modified_, modified); }
  bool isScanSettingsEqualToSettingsFromPreset(const SCPScanPreset& other) const;

  const std::vector<std::shared_ptr<SCPPresetOption>>& options() const { return options_; }
  std::shared_ptr<SCPPresetOption> option(std::string_view name) const;
  // The current value of an option, or null.
  foundation::Value valueOf(std::string_view optionName) const;
  // Sets the crop option from an image-capture document type.
  void setDocumentType(int documentType);
  // Enables the choices a device offers (sources, duplex, resolutions) and
  // moves current choices that it lacks to the nearest it has.
  void updateWithDeviceCapabilities(const foundation::Dictionary& capabilities);

  const foundation::KeyValueClass& keyValueClass() const override;
  std::string description() const override;

  SCPScanPreset() = default;

 private:
  std::string name_;
  bool modified_ = false;
  std::vector<std::shared_ptr<SCPPresetOption>> options_;
};

// The localized text of a framework key, from the string table of the
// framework's own bundle (its English text when the table has none).
std::string SCPLocalizedString(const std::string& key);
