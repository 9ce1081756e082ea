// Test plug-in: a device class "QXTestDeviceB".
#include "foundation/class_registry.h"
#include "foundation/key_value.h"

namespace {
class DeviceB final : public foundation::Object {};
const foundation::ClassRegistration<DeviceB> kClass{{.name = "QXTestDeviceB", .protocols = {"IDMDevice"}}};
}  // namespace
