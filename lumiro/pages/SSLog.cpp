// Finding the program's exported logging functions, and the logging defaults.
#include "lumiro/pages/SSLog.h"

#include <dlfcn.h>

#include <atomic>

namespace {

// A symbol of the program (and what it was linked with), or nullptr.
// RTLD_DEFAULT covers the executable itself when it exports its symbols.
template <class F>
F lookUp(std::atomic<F>& cache, const char* name) {
  F found = cache.load(std::memory_order_acquire);
  if (found) return found;
  found = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
  if (found) cache.store(found, std::memory_order_release);
  return found;
}

std::atomic<SSLogvImplFunction> gLogImpl{nullptr};
std::atomic<SSLogFlushImplFunction> gFlushImpl{nullptr};

}  // namespace

SSLogvImplFunction SSLogImplementation() { return lookUp(gLogImpl, "SSLogvImpl"); }

void SSLogFlush() {
  if (SSLogFlushImplFunction flush = lookUp(gFlushImpl, "SSLogFlushImpl")) flush();
}

unsigned ss_logLevel(foundation::UserDefaults& defaults) {
  foundation::Value value = defaults.objectForKey("log-level");
  const std::string* name = value.string();
  if (!name) return 0;
  if (*name == "error") return 3;
  if (*name == "warning") return 4;
  if (*name == "info") return 6;
  if (*name == "debug") return 7;
  return 0;
}

std::optional<std::string> ss_logFilePath(foundation::UserDefaults& defaults) {
  return defaults.stringForKey("log-file-path");
}
