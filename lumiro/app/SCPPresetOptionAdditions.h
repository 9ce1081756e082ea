// Lumiro's additions to the capture framework's preset options: the crop
// choices a user may pick.
#pragma once

#include <memory>
#include <vector>

#include "scancapture/SCPScanPreset.h"

// The option's available choices without the one whose value is
// kSCMCropSizeNotSpecified (the framework's "no crop chosen" marker). It
// changes with "availableChoices".
std::vector<std::shared_ptr<SCPPresetChoice>> userAvailableChoices(const SCPPresetOption& option);
