// Ties one settings object to the shared undo manager by observing it: every
// change of an undoable key path is recorded with its old value, one undo
// step per undo group (so per user event), named after the group's first
// named change; a temporary session (the crop mode) folds all its changes
// into one step when it completes, or leaves none when it ends where it began.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/key_value.h"
#include "foundation/notification_center.h"
#include "foundation/undo_manager.h"
#include "lumiro/pages/ISCUndoableSettings.h"
#include "lumiro/pages/SCUndoableSettingsUpdater.h"

// `mode`
enum SCUndoHandlerMode : unsigned {
  SCUndoHandlerModeTemporarySession = 0,       // changes are counted and filed against the temporary updater
  SCUndoHandlerModeWaitingForGroupClose = 1,   // completion waits for the open undo group to close
  SCUndoHandlerModeNormal = 2,
};

class SCUndoHandler : public foundation::KeyValueObserver {
 public:
  // Nothing unless both are given. Observes the settings' undoable key paths
  // (with their old values) and the manager's checkpoints at once.
  static std::shared_ptr<SCUndoHandler> undoHandlerWithSettings(std::shared_ptr<ISCUndoableSettings> settings,
                                                                std::shared_ptr<foundation::UndoManager> undoManager);
  // Stops observing and removes every undo and redo action of its updaters.
  ~SCUndoHandler() override;
  SCUndoHandler(const SCUndoHandler&) = delete;
  SCUndoHandler& operator=(const SCUndoHandler&) = delete;

  // Only in the normal mode: snapshots the settings and files later changes
  // against a temporary updater.
  void startTemporarySession();
  // Only with a session open: at grouping level 0 the session becomes one
  // step at once; otherwise when the open group has closed.
  void completeTemporarySession();

  const std::shared_ptr<ISCUndoableSettings>& settings() const { return settings_; }
  const std::shared_ptr<foundation::UndoManager>& undoManager() const { return undoManager_; }
  SCUndoHandlerMode mode() const { return mode_; }
  // The map of the step being collected in the current undo group.
  std::shared_ptr<const foundation::PropertyDictionary> previousSettingValues() const { return previousSettingValues_; }
  const std::optional<std::string>& undoGroupPresentablePropertyName() const { return undoGroupPresentablePropertyName_; }
  const std::optional<foundation::PropertyDictionary>& initialSettingValues() const { return initialSettingValues_; }
  const std::shared_ptr<SCUndoableSettingsUpdater>& temporaryUpdater() const { return temporaryUpdater_; }
  const std::shared_ptr<SCUndoableSettingsUpdater>& persistentUpdater();
  std::int64_t temporaryChangeCount() const { return temporaryChangeCount_; }
  // The temporary updater while it writes; else the persistent one while it
  // writes or outside a session; else (a session open) the temporary one.
  std::shared_ptr<SCUndoableSettingsUpdater> currentUpdater();
  // Every observed key path and its associated ones with their current,
  // non-nil values.
  foundation::PropertyDictionary keyPathToValueMapFromSettings() const;

  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;

 private:
  SCUndoHandler(std::shared_ptr<ISCUndoableSettings> settings, std::shared_ptr<foundation::UndoManager> undoManager);
  void undoManagerDidTriggerCheckpoint();
  void undoManagerDidCloseGroup();
  void countTemporaryChange();
  void scheduleUndoingOfValue(const foundation::PropertyValue& value, const std::string& keyPath);
  void performTemporarySessionCompletion();
  bool isObserved(const std::string& keyPath) const;

  std::shared_ptr<ISCUndoableSettings> settings_;
  std::shared_ptr<foundation::UndoManager> undoManager_;
  std::vector<std::string> observedKeyPaths_;
  SCUndoHandlerMode mode_ = SCUndoHandlerModeNormal;
  std::shared_ptr<foundation::PropertyDictionary> previousSettingValues_;
  std::optional<std::string> undoGroupPresentablePropertyName_;
  std::optional<foundation::PropertyDictionary> initialSettingValues_;
  std::shared_ptr<SCUndoableSettingsUpdater> temporaryUpdater_;
  std::shared_ptr<SCUndoableSettingsUpdater> persistentUpdater_;
  std::int64_t temporaryChangeCount_ = 0;
  bool waitingForGroupClose_ = false;
};
