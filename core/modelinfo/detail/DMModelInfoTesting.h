// Hooks for tests of the model-information store: another core table in
// place of Core's own, and a fresh shared manager.
#pragma once

#include <optional>
#include <string>

// The ".dmi" file that coreInfoDataManager opens from now on (nullopt: Core's
// own resource again).
void DMSetCoreInfoDataPathForTesting(std::optional<std::string> path);
// Drops the shared model-information manager, so the next sharedManager
// makes a new one over the core table in force.
void DMResetModelInfoManagerForTesting();
