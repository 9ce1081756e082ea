// Finding Ledgora's bundle from the address of its own code.
#include "eventstore/detail/LedgoraBundle.h"

#include <unistd.h>

#include <mutex>
#include <optional>

#include "foundation/process.h"

namespace ledgora {

// Both are kept for the life of the process and never destroyed: the store's
// own threads (a file watch reloading the store, the notification pump) may
// still ask for them while the process exits and runs static destructors.
std::shared_ptr<foundation::Bundle> ledgoraBundle() {
  static const auto* const bundle = new std::shared_ptr<foundation::Bundle>(
      foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&ledgoraBundle)));
  return *bundle;
}

std::string hostBundleIdentifier() {
  static const std::string* const identifier = [] {
    std::string main = foundation::Bundle::mainBundle()->bundleIdentifier();
    return new std::string(main.empty() ? foundation::processName() : main);
  }();
  return *identifier;
}

std::string currentUserName() {
  // Looked up again only when the process's user changes: every change a
  // process announces carries it.
  struct Cache {
    std::mutex mutex;
    std::optional<uid_t> uid;
    std::string name;
  };
  static Cache* const cache = new Cache;
  std::lock_guard<std::mutex> guard(cache->mutex);
  uid_t uid = ::geteuid();
  if (cache->uid != uid) {
    cache->name = foundation::userName();
    cache->uid = uid;
  }
  return cache->name;
}

}  // namespace ledgora
