// The device plug-in interfaces and their registered descriptions.
#include "core/device/IDMDevice.h"

namespace {
const DMObjCProtocol kHandler{"IDMDeviceHandler", {}, {"isCanceledForDevice:"}};
const DMObjCProtocol kDevice{"IDMDevice",
                             {},
                             {"initFromInfo:withHandler:", "retrieveParameters:withHandler:", "isReachable",
                              "newRetrievedDeviceIDWithTimeout:", "name", "model"}};
const DMProtocolRegistration kHandlerRegistration{&kHandler};
const DMProtocolRegistration kDeviceRegistration{&kDevice};
}  // namespace

IDMDeviceHandler::~IDMDeviceHandler() = default;

bool IDMDeviceHandler::isCanceledForDevice(IDMDevice& device, double*) { return isCanceledForDevice(device); }

const DMObjCProtocol* IDMDeviceHandler::protocol() { return &kHandler; }

IDMDevice::~IDMDevice() = default;

const DMObjCProtocol* IDMDevice::protocol() { return &kDevice; }

std::shared_ptr<IDMDevice> IDMDevice::newDevice(const DMClassRef& cls, const std::optional<foundation::Dictionary>& serviceInfo,
                                                IDMDeviceHandler* handler) {
  auto device = DMNewInstanceOf<IDMDevice>(cls);
  if (!device || !device->initFromInfo(serviceInfo, handler)) return nullptr;
  return device;
}
