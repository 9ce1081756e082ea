// The undo handler. A step's map is registered with the undo manager as soon
// as the group's first change is seen and filled afterwards, the oldest
// value of each key path winning; every checkpoint starts a new map. Undo and
// redo write through an updater, and the changes that causes are recorded
// the same way, which the undo manager files as the opposite step.
#include "lumiro/pages/SCUndoHandler.h"

#include <algorithm>

using foundation::NotificationCenter;
using foundation::PropertyDictionary;
using foundation::PropertyValue;

// Turns observed setting changes into undo steps. Each notification passes its old value to
// scheduleUndoingOfValue, whose map is shared by pointer with the action registered in the undo
// manager, so values added later in the group are restored too. A temporary session only swaps the
// updater that actions are filed against. At completion its actions can therefore be removed by
// target and replaced with one step built from the snapshot taken at the start.
std::shared_ptr<SCUndoHandler> SCUndoHandler::undoHandlerWithSettings(
    std::shared_ptr<ISCUndoableSettings> settings, std::shared_ptr<foundation::UndoManager> undoManager) {
  if (!settings || !undoManager) return nullptr;
  return std::shared_ptr<SCUndoHandler>(new SCUndoHandler(std::move(settings), std::move(undoManager)));
}

// The key paths are read once, through the member, because the parameter has been moved from by
// then. This relies on settings_ being declared before observedKeyPaths_.
SCUndoHandler::SCUndoHandler(std::shared_ptr<ISCUndoableSettings> settings,
                             std::shared_ptr<foundation::UndoManager> undoManager)
    : settings_(std::move(settings)), undoManager_(std::move(undoManager)),
      observedKeyPaths_(settings_->keyPathsForValuesToObserveForUndo()) {
  for (const auto& keyPath : observedKeyPaths_) settings_->addObserver(this, keyPath, foundation::ObservingOptions::Old);
  NotificationCenter::defaultCenter().addObserver(
      this, [this](const foundation::Notification&) { undoManagerDidTriggerCheckpoint(); },
      foundation::kUndoManagerCheckpointNotification, undoManager_.get());
}

SCUndoHandler::~SCUndoHandler() {
  // The notification blocks capture a bare this, so they must be gone before the members are.
  NotificationCenter::defaultCenter().removeObserver(this);
  // Actions are found by the updater's address, so they are removed while the updater is still
  // held. The member is tested directly, as persistentUpdater() would create one just to clean up
  // after it.
  if (temporaryUpdater_) undoManager_->removeAllActionsWithTarget(temporaryUpdater_.get());
  if (persistentUpdater_) undoManager_->removeAllActionsWithTarget(persistentUpdater_.get());
  settings_->removeObserver(this);
}

const std::shared_ptr<SCUndoableSettingsUpdater>& SCUndoHandler::persistentUpdater() {
  if (!persistentUpdater_) persistentUpdater_ = SCUndoableSettingsUpdater::undoableSettingsUpdaterWithSettings(settings_);
  return persistentUpdater_;
}

// Changes caused by an undo must be filed against the updater that is writing. If a step from
// before the session is undone during it, the redo goes to the persistent updater and is not
// removed when the session completes.
std::shared_ptr<SCUndoableSettingsUpdater> SCUndoHandler::currentUpdater() {
  if (temporaryUpdater_ && temporaryUpdater_->isRunning()) return temporaryUpdater_;
  // The call on the left also creates the persistent updater, so returning the member here cannot
  // give null.
  if (persistentUpdater()->isRunning() || mode_ != SCUndoHandlerModeTemporarySession) return persistentUpdater_;
  return temporaryUpdater_;
}

bool SCUndoHandler::isObserved(const std::string& keyPath) const {
  return std::find(observedKeyPaths_.begin(), observedKeyPaths_.end(), keyPath) != observedKeyPaths_.end();
}

PropertyDictionary SCUndoHandler::keyPathToValueMapFromSettings() const {
  PropertyDictionary map;
  auto take = [&](const std::string& keyPath) {
    PropertyValue value = settings_->valueForKeyPath(keyPath);
    if (!value.isNil()) map.set(keyPath, std::move(value));
  };
  for (const auto& keyPath : observedKeyPaths_) {
    take(keyPath);
    for (const auto& associated : settings_->keyPathsForValuesAssociatedWithValueForKeyPath(keyPath)) take(associated);
  }
  return map;
}

void SCUndoHandler::observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                                           const foundation::KeyValueChange& change,
                                           const foundation::ObservationContext&) {
  if (object != static_cast<foundation::Object*>(settings_.get()) || !isObserved(keyPath) ||
      settings_->shouldRejectUndoRegistrationForKeyPath(keyPath))
    return;
  if (mode_ == SCUndoHandlerModeTemporarySession) countTemporaryChange();
  // The change carries an old value for its own key path only; associated ones are recorded with
  // what they hold at this moment.
  scheduleUndoingOfValue(change.oldValue, keyPath);
  for (const auto& associated : settings_->keyPathsForValuesAssociatedWithValueForKeyPath(keyPath)) {
    PropertyValue value = settings_->valueForKeyPath(associated);
    if (!value.isNil()) scheduleUndoingOfValue(value, associated);
  }
  // An undo or redo never renames the step. A change without a presentable name leaves the slot
  // empty, so the next named change in the group still gets to name it.
  if (undoManager_->isUndoing() || undoManager_->isRedoing() || undoGroupPresentablePropertyName_) return;
  if (auto name = settings_->presentablePropertyNameForKeyPath(keyPath)) {
    undoManager_->setActionName(*name);
    undoGroupPresentablePropertyName_ = std::move(name);
  }
}

void SCUndoHandler::scheduleUndoingOfValue(const PropertyValue& value, const std::string& keyPath) {
  if (!previousSettingValues_) {
    auto map = std::make_shared<PropertyDictionary>();
    previousSettingValues_ = map;
    std::shared_ptr<SCUndoableSettingsUpdater> updater = currentUpdater();
    std::weak_ptr<SCUndoableSettingsUpdater> target = updater;
    undoManager_->registerUndo(updater.get(), [target, map] {
      if (auto u = target.lock()) u->updateSettingsWithKeyPathToValueMap(*map);
    });
  }
  // With 10 changed to 20 and then 30 in one group, only 10 is kept, and one undo goes straight
  // back to it.
  if (!previousSettingValues_->contains(keyPath)) previousSettingValues_->set(keyPath, value);
}

void SCUndoHandler::undoManagerDidTriggerCheckpoint() {
  // Only the handler's pointer is dropped; the registered action still owns the finished map.
  previousSettingValues_.reset();
  undoGroupPresentablePropertyName_.reset();
}

void SCUndoHandler::countTemporaryChange() {
  const bool undoing = undoManager_->isUndoing(), redoing = undoManager_->isRedoing();
  if (!undoing && !redoing) {
    // A count taken to 0 or below by undoing restarts at 1, not at its old value plus one.
    temporaryChangeCount_ = temporaryChangeCount_ < 1 ? 1 : temporaryChangeCount_ + 1;
    return;
  }
  // Counted per observed change, not per step: two changes give 2, undoing both gives 0 and takes
  // the snapshot again, and a redo of one gives 1.
  temporaryChangeCount_ += undoing ? -1 : 1;
  // Undone back to where it began (or further): the session starts from here.
  if (temporaryChangeCount_ <= 0) initialSettingValues_ = keyPathToValueMapFromSettings();
}

void SCUndoHandler::startTemporarySession() {
  // Also ignores a call made while an earlier completion still waits for its group to close.
  if (mode_ != SCUndoHandlerModeNormal) return;
  temporaryChangeCount_ = 0;
  initialSettingValues_ = keyPathToValueMapFromSettings();
  temporaryUpdater_ = SCUndoableSettingsUpdater::undoableSettingsUpdaterWithSettings(settings_);
  mode_ = SCUndoHandlerModeTemporarySession;
}

void SCUndoHandler::completeTemporarySession() {
  if (mode_ != SCUndoHandlerModeTemporarySession) return;
  if (undoManager_->groupingLevel() == 0) {
    performTemporarySessionCompletion();
    return;
  }
  // From here changes are no longer counted, and a new map goes to the persistent updater; a map
  // already begun in this group keeps its target.
  mode_ = SCUndoHandlerModeWaitingForGroupClose;
  waitingForGroupClose_ = true;
  NotificationCenter::defaultCenter().addObserver(
      this, [this](const foundation::Notification&) { undoManagerDidCloseGroup(); },
      foundation::kUndoManagerDidCloseUndoGroupNotification, undoManager_.get());
}

void SCUndoHandler::undoManagerDidCloseGroup() {
  // Nested groups closing inside the outer one arrive here too and are passed over until the level
  // is 0.
  if (!waitingForGroupClose_ || undoManager_->groupingLevel() != 0) return;
  // Cleared and unsubscribed first, because the completion closes a group of its own and would
  // otherwise be announced here again.
  waitingForGroupClose_ = false;
  NotificationCenter::defaultCenter().removeObserver(this, foundation::kUndoManagerDidCloseUndoGroupNotification,
                                                     undoManager_.get());
  performTemporarySessionCompletion();
}

void SCUndoHandler::performTemporarySessionCompletion() {
  // Read before the session's actions are removed, since the name belongs to the step on top of
  // the stack.
  const std::string actionName = undoManager_->undoActionName();
  if (temporaryUpdater_) undoManager_->removeAllActionsWithTarget(temporaryUpdater_.get());
  temporaryUpdater_.reset();
  // Must come before the values are scheduled below, so that currentUpdater() picks the persistent
  // updater and the folded step outlives the session.
  mode_ = SCUndoHandlerModeNormal;

  // What the settings were at the start, on a copy, to see whether anything changed.
  auto start = settings_->copySettings();
  if (start && initialSettingValues_)
    SCUndoableSettingsUpdater(start).updateSettingsWithKeyPathToValueMap(*initialSettingValues_);
  // The count alone is not enough: 10 to 20 and back to 10 counts 2 changes, yet the settings are
  // equal and no step is filed.
  if (temporaryChangeCount_ > 0 && start && initialSettingValues_ && !start->isEqualToSettings(*settings_)) {
    const bool groupsByEvent = undoManager_->groupsByEvent();
    // With automatic grouping off, the explicit begin and end alone delimit the step; the previous
    // choice is put back afterwards.
    undoManager_->setGroupsByEvent(false);
    undoManager_->beginUndoGrouping();
    // A step of its own, whatever map the group before it left.
    previousSettingValues_.reset();
    undoGroupPresentablePropertyName_.reset();
    for (const auto& [keyPath, value] : *initialSettingValues_) scheduleUndoingOfValue(value, keyPath);
    undoManager_->setActionName(actionName);
    undoManager_->endUndoGrouping();
    undoManager_->setGroupsByEvent(groupsByEvent);
  }
  initialSettingValues_.reset();
}
