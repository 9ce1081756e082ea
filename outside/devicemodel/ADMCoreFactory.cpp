// The umbrella's factories.
#include "devicemodel/ADMCoreFactory.h"

#include "devicemodel/ADMIPPDeviceStatus.h"
#include "foundation/class_registry.h"

namespace {

// Being a namespace-scope constant, this registration is made while the program's static objects
// are set up, before any factory call asks for the class by name.
const foundation::ClassRegistration<ADMIPPDeviceStatus> kIPPDeviceStatusClass{
    {.name = "ADMIPPDeviceStatus",
     .superclass = "ADMServiceInterfaceImp",
     .protocols = {"ADMDeviceStatus"},
     .initializers = {{kDMInitWithServiceInfo, ADMInterfaceInitialization::initializerFor<ADMIPPDeviceStatus>()}}}};

}  // namespace

std::shared_ptr<foundation::Object> ADMStatusFactory::interfaceForProtocol(
    const DMObjCProtocol* protocol, const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  if (!protocol || !serviceInfo) return nullptr;
  // Mocks are asked before the protocol is compared, so a mock plug-in can serve protocols other
  // than ADMDeviceStatus and also takes precedence over the IPP status.
  if (auto mock = implementerWithInterface(protocol, serviceInfo)) return mock;
  if (!DMObjCProtocolsEqual(protocol, ADMDeviceStatus::protocol())) return nullptr;
  auto status = std::make_shared<ADMIPPDeviceStatus>();
  // Initialization also checks that the printer is reached by IPP; a false result drops the
  // half-made object here, so callers get either a usable status or nothing.
  if (!status->initWithServiceInfo(serviceInfo)) return nullptr;
  return status;
}

std::shared_ptr<ADMDeviceStatus> ADMStatusFactory::deviceStatusWithServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  // The maker returns a plain Object, so this is a cross cast checked at run time: an implementer
  // that does not derive from ADMDeviceStatus gives nothing, as does an empty result.
  return std::dynamic_pointer_cast<ADMDeviceStatus>(interfaceForProtocol(ADMDeviceStatus::protocol(), serviceInfo));
}

std::shared_ptr<ADMConfigureFactory> ADMCoreFactory::newConfigureFactory() {
  return std::make_shared<ADMConfigureFactory>();
}
std::shared_ptr<ADMStatusFactory> ADMCoreFactory::newStatusFactory() { return std::make_shared<ADMStatusFactory>(); }
std::shared_ptr<ADMScanFactory> ADMCoreFactory::newScanFactory() { return std::make_shared<ADMScanFactory>(); }
std::shared_ptr<ADMEventMonitorFactory> ADMCoreFactory::newEventMonitorFactory() {
  return std::make_shared<ADMEventMonitorFactory>();
}
