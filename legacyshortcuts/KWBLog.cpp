// The library's log over the platform's system log client.
#include "legacyshortcuts/KWBLog.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "foundation/system_log.h"
#include "legacyshortcuts/KWBBuild.h"

void KWBLog(int level, const std::string& message) {
  // Made once, at the first message; setting QX_KWB_DEBUG after that changes nothing.
  static const std::shared_ptr<foundation::SystemLog> log = [] {
    auto opened = foundation::SystemLog::open(kKWBBuildName, LOG_USER);
    opened->addOutput(STDERR_FILENO);
    // One bit per level: 0x7F sets bits 0 to 6, leaving out 7, debug.
    opened->setFilterMask(std::getenv("QX_KWB_DEBUG") ? 0xFF : 0x7F);
    return opened;
  }();
  log->log(level, message);
}
