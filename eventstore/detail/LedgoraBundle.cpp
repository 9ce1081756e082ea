// Finding Ledgora's bundle from the address of its own code.
#include "eventstore/detail/LedgoraBundle.h"

#include "foundation/process.h"

namespace ledgora {

std::shared_ptr<foundation::Bundle> ledgoraBundle() {
  static const std::shared_ptr<foundation::Bundle> bundle =
      foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&ledgoraBundle));
  return bundle;
}

std::string hostBundleIdentifier() {
  std::string identifier = foundation::Bundle::mainBundle()->bundleIdentifier();
  return identifier.empty() ? foundation::processName() : identifier;
}

std::string currentUserName() { return foundation::userName(); }

}  // namespace ledgora
