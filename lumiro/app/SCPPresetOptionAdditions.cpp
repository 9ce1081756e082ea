// The crop choices a user may pick.
#include "lumiro/app/SCPPresetOptionAdditions.h"

#include "scancapture/SCPConstants.h"

std::vector<std::shared_ptr<SCPPresetChoice>> userAvailableChoices(const SCPPresetOption& option) {
  std::vector<std::shared_ptr<SCPPresetChoice>> choices;
  for (const auto& choice : option.availableChoices()) {
    const foundation::Value& value = choice->value();
    // Numbers compare by value: -1 stored as a real is the marker too.
    if (value.isNumber() && !value.isBoolean() && value.doubleValue() == kSCMCropSizeNotSpecified) continue;
    choices.push_back(choice);
  }
  return choices;
}
