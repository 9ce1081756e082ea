// The host library's log: one line a message.
#include "utilityhost/TVKLog.h"

#include <unistd.h>

#include <memory>
#include <mutex>

namespace {

std::mutex gLock;
std::shared_ptr<TVKLogHandler> gHandler;

}  // namespace

void TVKSetLogHandler(TVKLogHandler handler) {
  std::lock_guard guard(gLock);
  gHandler = handler ? std::make_shared<TVKLogHandler>(std::move(handler)) : nullptr;
}

void TVKLog(int level, const std::string& message) {
  std::shared_ptr<TVKLogHandler> handler;
  {
    std::lock_guard guard(gLock);
    handler = gHandler;
  }
  if (handler) {
    (*handler)(level, message);
    return;
  }
  // One write, so lines of several threads do not mix.
  const std::string line = "TVKCommonLib: " + message + "\n";
  ssize_t written = ::write(2, line.data(), line.size());
  (void)written;
}
