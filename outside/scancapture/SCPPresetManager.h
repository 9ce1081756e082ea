// The presets of one device: the standard one, the last used one, a custom
// one and those the user saved under names, kept per device in the
// framework's user defaults.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/key_value.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"

// Contract: main thread only. Observable: "currentPreset", "availablePresets".
// Until a device is given (updateWithDevice), presets are kept under a
// shared "any device" entry.
class SCPPresetManager : public foundation::Object {
 public:
  static std::shared_ptr<SCPPresetManager> create();

  // Fits the presets to a device: its stored presets become available and
  // every preset is fitted to its capabilities. Posts
  // kSCMPresetDidFinishUpdatingNotificationName when done.
  void updateWithDevice(const std::shared_ptr<SCPScanDevice>& device);
  void updateWithDeviceCapabilities(const foundation::Dictionary& capabilities);

  // A separate preset of that name (standard, last used, custom or saved);
  // the standard one for a name that has none.
  std::shared_ptr<SCPScanPreset> presetWithName(const std::string& name) const;
  void selectPresetWithName(const std::string& name);
  std::shared_ptr<SCPScanPreset> currentPreset() const { return current_; }
  // Standard, last used (once there is one), then the saved presets and the
  // custom one after a placeholder (kSCMPlaceholderPresetName) each.
  std::vector<std::shared_ptr<SCPScanPreset>> availablePresets() const;
  // The names a preset may not take (every other preset's name and the reserved ones).
  std::vector<std::string> availablePresetNamesForPreset(const std::shared_ptr<SCPScanPreset>& preset) const;

  void saveLastUsedPreset();
  void updateLastUsedPresetWithPreset(const std::shared_ptr<SCPScanPreset>& preset);
  // Saves the current preset: under its own name (a saved preset), or as the custom one.
  void savePreset();
  // Saves a copy of the current preset under a new name and selects it;
  // false for an empty or reserved name.
  bool savePresetWithName(const std::string& name);
  bool renamePresetWithName(const std::string& name);
  // Deletes the current saved preset and selects the standard one.
  void deletePreset();
  // Drops unsaved changes of the current preset.
  void resetPreset();
  // A modified standard or last-used preset becomes the custom preset.
  void updateCustomPresetIfNeeded();

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  SCPPresetManager() = default;
  foundation::Dictionary store() const;
  void writeStore(const foundation::Dictionary& deviceStore);
  void setCurrent(std::shared_ptr<SCPScanPreset> preset);
  bool isReserved(const std::string& name) const;

  std::string deviceKey_ = "AnyDevice";
  foundation::Dictionary capabilities_;
  std::shared_ptr<SCPScanPreset> current_;
};
