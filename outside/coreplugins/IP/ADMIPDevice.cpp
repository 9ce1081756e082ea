// The "IP" plug-in's device.
#include "coreplugins/IP/ADMIPDevice.h"

#include <algorithm>

#include "coreplugins/IP/DMSNMPDeviceID.h"
#include "core/device/DMServiceKeys.h"
#include "foundation/class_registry.h"
#include "foundation/strings.h"

using foundation::Dictionary;

namespace {

const foundation::ClassRegistration<ADMIPDevice> kClass{
    {.name = "ADMIPDevice", .superclass = "NSObject", .protocols = {"IDMDevice"}}};

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

bool ADMIPDevice::initFromInfo(const std::optional<Dictionary>& spec, IDMDeviceHandler*) {
  if (!spec) return false;
  const Dictionary* params = spec->get(kParamsProp).dictionary();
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
  if (const std::string* model = spec->get(kModelNameProp).string(); model && !model->empty()) model_ = *model;
  return true;
}

std::optional<std::string> ADMIPDevice::deviceID(double seconds, IDMDeviceHandler* handler) {
  DMSNMPSettings settings = DMSNMPSettings::fromEnvironment();
  double limit = std::min(seconds, settings.timeLimit);
  if (handler && handler->answersTimeLeftForResolving()) {
    double left = 0;
    if (handler->isCanceledForDevice(*this, &left)) return std::nullopt;
    limit = std::min(limit, left);
  }
  auto id = DMSNMPRetrieveDeviceID(host_, settings, limit,
                                   [&] { return handler && handler->isCanceledForDevice(*this); });
  if (id) {
    std::lock_guard guard(lock_);
    deviceID_ = id;
  }
  return id;
}

std::optional<Dictionary> ADMIPDevice::retrieveParameters(const std::optional<std::vector<std::string>>&,
                                                          IDMDeviceHandler* handler) {
  auto id = deviceID(DMSNMPSettings::fromEnvironment().timeLimit, handler);
  if (!id) return std::nullopt;
  Dictionary answer;
  if (auto model = nonEmpty(DMDeviceIDValue(*id, "MODEL:", "MDL:"))) answer.set(kModelNameProp, *model);
  if (auto vendor = nonEmpty(DMDeviceIDValue(*id, "MANUFACTURER:", "MFG:"))) answer.set(kVendorNameProp, *vendor);
  if (auto name = nonEmpty(DMDeviceIDValue(*id, "DESCRIPTION:", "DES:"))) answer.set(kDeviceNameProp, *name);
  Dictionary params;
  if (auto serial = nonEmpty(DMDeviceIDValue(*id, "SERN:", "SN:"))) params.set(kSerialNumberParam, *serial);
  answer.set(kParamsProp, std::move(params));
  return answer;
}

bool ADMIPDevice::isReachable() {
  return newRetrievedDeviceIDWithTimeout(DMSNMPSettings::fromEnvironment().timeLimit).has_value();
}

std::optional<std::string> ADMIPDevice::newRetrievedDeviceIDWithTimeout(double seconds) {
  if (!(seconds > 0)) return std::nullopt;
  return deviceID(seconds, nullptr);
}

std::optional<std::string> ADMIPDevice::model() {
  std::optional<std::string> id;
  {
    std::lock_guard guard(lock_);
    if (model_) return model_;
    id = deviceID_;
  }
  if (!id) id = deviceID(DMSNMPSettings::fromEnvironment().timeLimit, nullptr);
  if (!id) return std::nullopt;
  auto model = nonEmpty(DMDeviceIDValue(*id, "MODEL:", "MDL:"));
  std::lock_guard guard(lock_);
  if (model) model_ = model;
  return model;
}

std::optional<std::string> ADMIPDevice::name() {
  std::optional<std::string> id;
  {
    std::lock_guard guard(lock_);
    id = deviceID_;
  }
  if (!id) id = deviceID(DMSNMPSettings::fromEnvironment().timeLimit, nullptr);
  if (id)
    if (auto name = nonEmpty(DMDeviceIDValue(*id, "DESCRIPTION:", "DES:"))) return name;
  return model();
}

std::string ADMIPDevice::description() const { return "<ADMIPDevice " + host_ + ">"; }
