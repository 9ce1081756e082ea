// Test plug-in: a device class "QXTestDeviceA".
#include "foundation/class_registry.h"
#include "foundation/key_value.h"

namespace {
class DeviceA final : public foundation::Object {};
const foundation::ClassRegistration<DeviceA> kClass{{.name = "QXTestDeviceA", .protocols = {"IDMDevice"}}};
}  // namespace
