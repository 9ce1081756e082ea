// The functional service interfaces and their registered descriptions.
#include "core/runtime/ADMInterface.h"

namespace {
const DMObjCProtocol kInitialization{"ADMInterfaceInitialization", {}, {"initWithServiceInfo:"}};
const DMObjCProtocol kInterface{"ADMInterface", {}, {"isAvailable", "lastError", "serviceInfo", "parameters",
                                                     "setParameters:"}};
const DMProtocolRegistration kInitializationRegistration{&kInitialization};
const DMProtocolRegistration kInterfaceRegistration{&kInterface};
}  // namespace

ADMInterfaceInitialization::~ADMInterfaceInitialization() = default;
const DMObjCProtocol* ADMInterfaceInitialization::protocol() { return &kInitialization; }

ADMInterface::~ADMInterface() = default;
const DMObjCProtocol* ADMInterface::protocol() { return &kInterface; }

std::shared_ptr<foundation::Object> DMNewInstanceWithServiceInfo(const DMClassRef& cls,
                                                                 const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  if (!cls) return nullptr;
  const auto* initializer = cls->initializer<DMInitWithServiceInfo>(kDMInitWithServiceInfo);
  return initializer && *initializer ? (*initializer)(serviceInfo) : nullptr;
}
