// The process name Core uses for its log file and its process checks: the
// full program name (the last component of argv[0]), not the kernel's
// 15-character short name.
#pragma once

#include <string>

std::string DMProcessName();
