// The discovery session interface and its registered description.
#include "core/device/IDMServiceDiscovery.h"

namespace {
const DMObjCProtocol kDiscovery{"IDMServiceDiscovery",
                                {},
                                {"initWithServiceName:connectionType:parameters:", "setParametersToResolve:",
                                 "delegate", "setDelegate:", "startServiceDiscovery:", "willInterrupt", "stop"}};
const DMProtocolRegistration kDiscoveryRegistration{&kDiscovery};
}  // namespace

IDMServiceDiscoveryDelegate::~IDMServiceDiscoveryDelegate() = default;

IDMServiceDiscovery::~IDMServiceDiscovery() = default;

const DMObjCProtocol* IDMServiceDiscovery::protocol() { return &kDiscovery; }
