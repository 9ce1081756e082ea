// Test mock plug-in for the provider registry: an I/O provider for its scheme
// and the implementer of a made-up functional service.
#include <string_view>

#include "core/device/ADMFunctionalService.h"
#include "core/runtime/ADMIOProvider.h"
#include "foundation/class_registry.h"

namespace {

class MockedService final : public ADMServiceInterfaceImp {};

class MockIOProvider final : public foundation::Object, public ADMIOProvider {
 public:
  DMClassRef implementorClassForProtocolWithName(std::string_view protocolName) override {
    return protocolName == "IQXTestMocked" ? DMClassFromString("QXDeviceTestMockedService") : nullptr;
  }
};

const foundation::ClassRegistration<MockedService> kService{
    {.name = "QXDeviceTestMockedService",
     .superclass = "ADMServiceInterfaceImp",
     .protocols = {"IQXTestMocked"},
     .initializers = {{kDMInitWithServiceInfo, ADMInterfaceInitialization::initializerFor<MockedService>()}}}};
const foundation::ClassRegistration<MockIOProvider> kProvider{
    {.name = "QXDeviceTestMockIOProvider", .protocols = {"ADMIOProvider"}}};

}  // namespace
