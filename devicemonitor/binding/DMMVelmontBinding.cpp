// Binding Velmont at run time (a small static library plug-ins link in
// place of Velmont itself).
#include "devicemonitor/DMMVelmontBinding.h"

#include <cstdlib>
#include <mutex>

#include "foundation/bundle.h"
#include "foundation/class_registry.h"

namespace {

std::shared_ptr<foundation::Object> registeredManager() {
  auto description = foundation::ClassRegistry::classNamed(kDMMDeviceMonitorManagerClassName);
  return description && description->canMake() ? description->make() : nullptr;
}

}  // namespace

std::shared_ptr<DMMDeviceMonitorManager> DMMBindDeviceMonitorManager() {
  static std::once_flag opened;
  std::shared_ptr<foundation::Object> manager = registeredManager();
  if (!manager) {
    std::call_once(opened, [] {
      const char* setting = std::getenv("QX_VELMONT_FRAMEWORK");
      std::string path = setting && *setting ? setting : QX_VELMONT_DEFAULT_FRAMEWORK;
      if (auto bundle = foundation::Bundle::bundleWithPath(path)) bundle->load();
    });
    manager = registeredManager();
  }
  // The class's factory makes nothing but the manager.
  return std::static_pointer_cast<DMMDeviceMonitorManager>(manager);
}
