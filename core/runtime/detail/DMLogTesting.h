// Hooks for the logging tests: the folders tried for the logging folder and a
// reset of the values otherwise decided once per process.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Replaces the candidate logging folders (nullopt restores the system's) and
// forgets the logging folder, the level file's text, the enabled answer and
// the default logger, so the next call decides them again.
void DMLogResetForTesting(std::optional<std::vector<std::string>> candidates);
