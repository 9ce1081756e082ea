// Writing undo and redo values back.
#include "lumiro/pages/SCUndoableSettingsUpdater.h"

// Restores recorded values through a weak reference, so an action that outlives its settings does
// nothing.
std::shared_ptr<SCUndoableSettingsUpdater> SCUndoableSettingsUpdater::undoableSettingsUpdaterWithSettings(
    const std::shared_ptr<ISCUndoableSettings>& settings) {
  if (!settings) return nullptr;
  return std::make_shared<SCUndoableSettingsUpdater>(settings);
}

void SCUndoableSettingsUpdater::updateSettingsWithKeyPathToValueMap(const foundation::PropertyDictionary& values) {
  auto settings = settings_.lock();
  if (!settings) return;
  // Lowers the flag on every way out, exceptions included; SCUndoHandler::currentUpdater reads it
  // to file the changes this write causes.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(running_);
  settings->setValuesForKeyPathsWithDictionary(values);
}
