// Exported under the name SSLog looks up, so every SSLog call of the test
// program lands here.
#include "log_recorder.h"

#include <mutex>

#include "lumiro/pages/SSLog.h"

namespace {
std::mutex gMutex;
std::vector<shtest::LogLine> gLines;
}  // namespace

extern "C" void SSLogvImpl(std::int32_t level, const char* format, const SSLogArguments* arguments) {
  std::string text = foundation::formatArgs(format ? format : "", arguments ? *arguments : SSLogArguments{});
  std::lock_guard lock(gMutex);
  gLines.push_back({level, std::move(text)});
}

extern "C" void SSLogFlushImpl(void) {}

namespace shtest {

std::vector<LogLine> loggedLines() {
  std::lock_guard lock(gMutex);
  return gLines;
}

void clearLoggedLines() {
  std::lock_guard lock(gMutex);
  gLines.clear();
}

bool logged(int level, const std::string& text) {
  std::lock_guard lock(gMutex);
  for (const LogLine& line : gLines)
    if (line.level == level && line.text.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace shtest
