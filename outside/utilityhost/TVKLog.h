// Where the host library's diagnostics go: standard error by default, or a
// handler the host or a test installs.
#pragma once

#include <functional>
#include <string>

// Levels are the system-log levels (3 error, 4 warning, 6 info, 7 debug).
using TVKLogHandler = std::function<void(int level, const std::string& message)>;
// An empty handler restores the default.
void TVKSetLogHandler(TVKLogHandler handler);
void TVKLog(int level, const std::string& message);
