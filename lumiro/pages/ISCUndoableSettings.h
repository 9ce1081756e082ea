// What a settings object offers the undo machinery (SCUndoHandler): writing
// back a map of key paths to values, the key paths whose changes are
// undoable, and the optional answers that shape one undo step. The object
// is observable, copyable and compares by value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/key_value.h"

class ISCUndoableSettings : public foundation::Object {
 public:
  // Sets every key path of the map (undo and redo write through this).
  virtual void setValuesForKeyPathsWithDictionary(const foundation::PropertyDictionary& keyPathToValue) = 0;
  // The key paths whose changes are undoable (an answer for the class, the
  // same for every object of it).
  virtual const std::vector<std::string>& keyPathsForValuesToObserveForUndo() const = 0;

  // Optional answers; the defaults are those of a class that gives none.
  // True: a change of the key path is not recorded now.
  virtual bool shouldRejectUndoRegistrationForKeyPath(const std::string& keyPath) const;
  // Key paths whose values are restored together with the key path's (class answer).
  virtual std::vector<std::string> keyPathsForValuesAssociatedWithValueForKeyPath(const std::string& keyPath) const;
  // The action name shown for a change of the key path; nothing for none (class answer).
  virtual std::optional<std::string> presentablePropertyNameForKeyPath(const std::string& keyPath) const;

  // A separate object with equal settings, and equality of all settings.
  virtual std::shared_ptr<ISCUndoableSettings> copySettings() const = 0;
  virtual bool isEqualToSettings(const ISCUndoableSettings& other) const = 0;
};
