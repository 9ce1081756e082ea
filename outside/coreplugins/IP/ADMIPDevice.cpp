// The "IP" plug-in's device.
#include "coreplugins/IP/ADMIPDevice.h"

#include <algorithm>

#include "coreplugins/IP/DMSNMPDeviceID.h"
#include "core/device/DMDeviceID.h"
#include "core/device/DMServiceKeys.h"
#include "foundation/class_registry.h"

using foundation::Dictionary;

namespace {

const foundation::ClassRegistration<ADMIPDevice> kClass{
    {.name = "ADMIPDevice", .superclass = "ADMDeviceBase", .protocols = {"IDMDevice"}}};

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

bool ADMIPDevice::initFromInfo(const std::optional<Dictionary>& serviceInfo, IDMDeviceHandler* handler) {
  if (!serviceInfo) return false;
  const Dictionary* params = serviceInfo->get(kParamsProp).dictionary();
  if (!params) return false;
  for (const char* key : {kHostNameParam, kIPAddressParam}) {
    if (const std::string* host = params->get(key).string(); host && !host->empty()) {
      host_ = *host;
      break;
    }
  }
  if (host_.empty())
    if (const foundation::Array* all = params->get(kAllIPAddressesParam).array(); all && !all->empty())
      host_ = all->front().stringValue();
  if (host_.empty()) return false;
  if (!ADMDeviceBase::initFromInfo(serviceInfo, handler)) return false;
  // Unless told to skip it, the device must answer to be found at all.
  if (!serviceInfo->get(kDMSkipReachabilityCheckProp).boolValue(false) &&
      !readDeviceID(DMSNMPSettings::fromEnvironment().timeLimit, handler))
    return false;
  return true;
}

std::optional<std::string> ADMIPDevice::readDeviceID(double seconds, IDMDeviceHandler* handler) {
  DMSNMPSettings settings = DMSNMPSettings::fromEnvironment();
  double limit = std::min(seconds, settings.timeLimit);
  if (handler && handler->answersTimeLeftForResolving()) {
    double left = 0;
    if (handler->isCanceledForDevice(*this, &left)) return std::nullopt;
    limit = std::min(limit, left);
  }
  auto id = DMSNMPRetrieveDeviceID(host_, settings, limit,
                                   [&] { return handler && handler->isCanceledForDevice(*this); });
  if (id) setDeviceID(id);
  return id;
}

std::optional<Dictionary> ADMIPDevice::retrieveParameters(const std::optional<std::vector<std::string>>&,
                                                          IDMDeviceHandler* handler) {
  // The device must answer: its ID is what proves it is there.
  if (!readDeviceID(DMSNMPSettings::fromEnvironment().timeLimit, handler)) return std::nullopt;
  Dictionary answer;
  if (auto told = nonEmpty(model())) answer.set(kModelNameProp, *told);
  if (auto maker = nonEmpty(vendor())) answer.set(kVendorNameProp, *maker);
  if (auto name = nonEmpty(ADMDeviceBase::name())) answer.set(kDeviceNameProp, *name);
  Dictionary params;
  if (auto serial = nonEmpty(serialNumber())) params.set(kSerialNumberParam, *serial);
  answer.set(kParamsProp, std::move(params));
  return answer;
}

std::optional<std::string> ADMIPDevice::newRetrievedDeviceIDWithTimeout(double seconds) {
  if (!(seconds > 0)) return std::nullopt;
  return readDeviceID(seconds, nullptr);
}

std::optional<std::string> ADMIPDevice::name() {
  if (auto id = readDeviceID(DMSNMPSettings::fromEnvironment().timeLimit, nullptr))
    if (auto name = nonEmpty(DeviceIDCreateValueList(id, std::string("DESCRIPTION:"), std::string("DES:")))) {
      setName(name);
      return name;
    }
  return ADMDeviceBase::name();
}

std::string ADMIPDevice::description() const { return "<ADMIPDevice " + host_ + ">"; }
