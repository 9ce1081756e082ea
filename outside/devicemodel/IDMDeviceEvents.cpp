// The descriptions of the event and event arbitrator interfaces, and the
// event monitor factory's maker of arbitrators.
#include "devicemodel/IDMDeviceEvents.h"

#include "devicemodel/ADMCoreFactory.h"

namespace {

const DMObjCProtocol kDeviceEventProtocol{"IDMDeviceEvent", {}, {"actionID", "actionParameters", "name", "properties"}};
const DMProtocolRegistration kDeviceEventRegistration(&kDeviceEventProtocol);
const DMObjCProtocol kEventArbitratorProtocol{
    "IDMEventArbitrator", {}, {"parameters", "setParameters:", "executeActionForEvent:completionBlock:"}};
const DMProtocolRegistration kEventArbitratorRegistration(&kEventArbitratorProtocol);

}  // namespace

IDMDeviceEvent::~IDMDeviceEvent() = default;
const DMObjCProtocol* IDMDeviceEvent::protocol() { return &kDeviceEventProtocol; }
IDMEventArbitrator::~IDMEventArbitrator() = default;
const DMObjCProtocol* IDMEventArbitrator::protocol() { return &kEventArbitratorProtocol; }

// Only devices whose plug-ins bring an arbitrator have one.
std::shared_ptr<IDMEventArbitrator> ADMEventMonitorFactory::eventArbitratorWithServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  return std::dynamic_pointer_cast<IDMEventArbitrator>(
      implementerWithInterface(IDMEventArbitrator::protocol(), serviceInfo));
}
