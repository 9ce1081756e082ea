// Hooks for the plug-in tests: the regular plug-ins folder pointed elsewhere,
// in-process (no environment variable can move where Core loads code from).
#pragma once

#include <optional>
#include <string>

// nullopt restores Core's own PlugIns folder.
void DMPlugInManagerSetRegularPlugInsPathForTesting(std::optional<std::string> path);
