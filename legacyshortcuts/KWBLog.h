// The shortcut library's log: the system log under the deliverable's name
// (Brannock or Harrowel), and standard error. Levels are the system log's
// (3 error, 4 warning, 6 info, 7 debug); debug lines pass only with the
// environment variable QX_KWB_DEBUG set.
#pragma once

#include <string>

void KWBLog(int level, const std::string& message);
