// Where the desktop layer's own diagnostics go: the system log by default, or
// a handler the program installs (so they join its own log).
#pragma once

#include <functional>
#include <string>

namespace desktop {

// Levels are the system-log levels (3 error, 4 warning, 6 info, 7 debug).
using LogHandler = std::function<void(int level, const std::string& message)>;
// An empty handler restores the default (syslog(3)).
void setLogHandler(LogHandler handler);
void log(int level, const std::string& message);

}  // namespace desktop
