// The desktop layer's diagnostics.
#include "desktop/log.h"

#include <syslog.h>

#include <mutex>

namespace desktop {
namespace {
// The handler slot is read and written only under this mutex.
std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}
LogHandler& handlerSlot() {
  static LogHandler* handler = new LogHandler;  // used by background threads until exit
  return *handler;
}
}  // namespace

void setLogHandler(LogHandler handler) {
  std::lock_guard<std::mutex> g(handlerMutex());
  handlerSlot() = std::move(handler);
}

void log(int level, const std::string& message) {
  // The handler is copied under the lock and called after it is released, so a handler may itself
  // log or install another one without deadlocking.
  LogHandler handler;
  {
    std::lock_guard<std::mutex> g(handlerMutex());
    handler = handlerSlot();
  }
  if (handler)
    handler(level, message);
  else
    ::syslog(level, "%s", message.c_str());
}

}  // namespace desktop
