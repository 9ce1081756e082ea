// The answers of a settings class that gives no optional undo answers.
#include "lumiro/pages/ISCUndoableSettings.h"

bool ISCUndoableSettings::shouldRejectUndoRegistrationForKeyPath(const std::string&) const { return false; }

std::vector<std::string> ISCUndoableSettings::keyPathsForValuesAssociatedWithValueForKeyPath(
    const std::string&) const {
  return {};
}

std::optional<std::string> ISCUndoableSettings::presentablePropertyNameForKeyPath(const std::string&) const {
  return std::nullopt;
}
