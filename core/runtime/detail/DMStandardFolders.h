// Where Core's machine-wide and per-user folders are on this system: thin
// names over foundation's mapping of the platform's fixed folders.
#pragma once

#include <string>

// path (absolute) under the machine-wide root (QX_SYSTEM_ROOT, else the
// default root of foundation::standard_paths).
std::string DMSystemPath(const std::string& path);
// The user's logs folder ($XDG_STATE_HOME, else ~/.local/state).
std::string DMUserLogsDirectory();
