// The target of the undo and redo actions of one settings object: writes a
// map of key paths to values back into the settings, and says while it does.
#pragma once

#include <memory>

#include "foundation/property_value.h"
#include "lumiro/pages/ISCUndoableSettings.h"

class SCUndoableSettingsUpdater {
 public:
  // Nothing for no settings. The settings are not retained.
  static std::shared_ptr<SCUndoableSettingsUpdater> undoableSettingsUpdaterWithSettings(
      const std::shared_ptr<ISCUndoableSettings>& settings);
  explicit SCUndoableSettingsUpdater(std::weak_ptr<ISCUndoableSettings> settings) : settings_(std::move(settings)) {}

  // Running while the settings take the map.
  void updateSettingsWithKeyPathToValueMap(const foundation::PropertyDictionary& keyPathToValue);
  bool isRunning() const { return running_; }
  std::shared_ptr<ISCUndoableSettings> settings() const { return settings_.lock(); }

 private:
  std::weak_ptr<ISCUndoableSettings> settings_;
  bool running_ = false;
};
