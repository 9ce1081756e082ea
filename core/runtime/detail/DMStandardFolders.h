// Where Core's machine-wide and per-user folders are on this system. These
// map the platform's fixed folders onto QX_SYSTEM_ROOT and the XDG folders
// until the foundation layer offers the mapping itself.
#pragma once

#include <string>

// path (absolute) under the machine-wide root that QX_SYSTEM_ROOT can move.
std::string DMSystemPath(const std::string& path);
// The user's logs folder: $XDG_STATE_HOME, else ~/.local/state.
std::string DMUserLogsDirectory();
