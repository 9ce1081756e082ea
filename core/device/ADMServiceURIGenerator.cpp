// Device URIs from device services.
#include "core/device/ADMServiceURIGenerator.h"

#include <map>

#include "core/device/DMServiceKeys.h"
#include "core/device/detail/DMServiceURIForms.h"
#include "core/runtime/ADMLogger.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "foundation/strings.h"

using foundation::Dictionary;

namespace {

// A parameter as text: strings as they are, numbers in decimal; none when
// absent or empty (an empty value cannot make a URI that reads back).
std::optional<std::string> param(const Dictionary& params, std::string_view key) {
  const foundation::Value& value = params.get(key);
  if (value.isNull() || value.isArray() || value.isDictionary()) return std::nullopt;
  std::string text = value.isString() ? *value.string() : DMStringValue(value);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

template <class... A>
void logDebug(std::string_view format, const A&... args) {
  if (DMIsLoggingEnabled()) DMFLog("debug", format, args...);
}

}  // namespace

std::optional<std::string> ADMServiceURIGenerator::generateURIForServiceInfo(const ADMDeviceInfo* info) const {
  if (!info) return std::nullopt;
  Generator generator = generatorForConnectionType(info->connectionType().value_or(""));
  if (!generator) return std::nullopt;
  return (this->*generator)(*info, false);
}

std::optional<std::string> ADMServiceURIGenerator::generateUniversalURIForServiceInfo(const ADMDeviceInfo* info,
                                                                                     std::string_view scheme) const {
  if (!info || scheme.empty()) return std::nullopt;
  Generator generator = generatorForConnectionType(info->connectionType().value_or(""));
  if (!generator) return std::nullopt;
  auto pairs = (this->*generator)(*info, true);
  if (!pairs) return std::nullopt;
  return DMUniversalURI(scheme, *pairs);
}

ADMServiceURIGenerator::Generator ADMServiceURIGenerator::generatorForConnectionType(std::string_view connectionType) {
  // "IPP" and "LPD" have rows without operations: their services get no URI.
  static const std::map<std::string, Generator, std::less<>> table{
      {kUSBConnectionType, &ADMServiceURIGenerator::generateUSBURIforServiceInfo},
      {kRendezvousConnectionType, &ADMServiceURIGenerator::generateMDNSURIforServiceInfo},
      {kSocketConnectionType, &ADMServiceURIGenerator::generateSocketURIforServiceInfo},
      {kBluetoothConnectionType, &ADMServiceURIGenerator::generateBluetoothURIforServiceInfo},
      {kIPPConnectionType, nullptr},
      {kLPDConnectionType, nullptr},
  };
  auto it = table.find(connectionType);
  return it == table.end() ? nullptr : it->second;
}

std::optional<std::string> ADMServiceURIGenerator::generateUSBURIforServiceInfo(const ADMDeviceInfo& info,
                                                                                bool universal) const {
  Dictionary params = info.connectionParams();
  if (param(params, kURISchemeParam) == kDMIPPUSBScheme) return generateIPPUSBURIforServiceInfo(info, universal);
  auto vendor = nonEmpty(info.vendorName());
  auto model = nonEmpty(info.modelName());
  if (!vendor || !model) {
    logDebug("ServiceInfo: cannot generate an USB URI with unknown vendor or model.");
    return std::nullopt;
  }
  auto serial = param(params, kSerialNumberParam);
  if (!serial) {
    logDebug("ServiceInfo: cannot generate an USB URI with unknown serial number (connection parameters %@).", params);
    return std::nullopt;
  }
  return universal ? DMUSBURIPairs(*vendor, *model, *serial) : DMUSBURI(*vendor, *model, *serial);
}

std::optional<std::string> ADMServiceURIGenerator::generateMDNSURIforServiceInfo(const ADMDeviceInfo& info,
                                                                                 bool universal) const {
  Dictionary params = info.connectionParams();
  auto name = param(params, kBonjourServiceNameParam);
  if (!name) name = nonEmpty(info.deviceName());
  if (!name) {
    logDebug("ServiceInfo: cannot generate an MDNS URI with unknown Bonjour name");
    return std::nullopt;
  }
  auto type = param(params, kBonjourServiceTypeParam);
  auto domain = param(params, kBonjourServiceDomainParam);
  const bool typeAndDomain = type && domain;
  if (universal) {
    // The pairs name no type: a universal Rendezvous URI stands for the default one.
    return DMURIPairs({{kConnectionTypeProp, kRendezvousConnectionType},
                       {kBonjourServiceNameParam, DMURIEscaped(*name)},
                       {kBonjourServiceDomainParam, typeAndDomain ? *domain : kDMDefaultBonjourDomain}});
  }
  if (typeAndDomain) return DMBonjourURI(*name, *type, *domain);
  return DMBonjourURI(*name, kDMPDLDatastreamBonjourServiceType, kDMDefaultBonjourDomain);
}

std::optional<std::string> ADMServiceURIGenerator::generateSocketURIforServiceInfo(const ADMDeviceInfo& info,
                                                                                   bool universal) const {
  Dictionary params = info.connectionParams();
  if (auto host = param(params, kHostNameParam)) {
    if (universal) return DMURIPairs({{kConnectionTypeProp, kSocketConnectionType}, {kHostNameParam, *host}});
    return DMSocketURIWithHostName(*host);
  }
  if (auto address = param(params, kIPAddressParam)) {
    if (universal)
      return DMURIPairs({{kConnectionTypeProp, kSocketConnectionType}, {kIPAddressParam, DMURIIPAddress(*address)}});
    return DMSocketURIWithIPAddress(*address);
  }
  logDebug("ServiceInfo: cannot generate an Socket URI with unknown IP address (connection parameters %@).", params);
  return std::nullopt;
}

std::optional<std::string> ADMServiceURIGenerator::generateBluetoothURIforServiceInfo(const ADMDeviceInfo& info,
                                                                                      bool universal) const {
  Dictionary params = info.connectionParams();
  auto mac = param(params, kMACAddressParam);
  if (!mac) {
    logDebug("ServiceInfo: cannot generate an Bluetooth URI with unknown MAC address (connection parameters %@).",
             params);
    return std::nullopt;
  }
  if (universal) return DMURIPairs({{kConnectionTypeProp, kBluetoothConnectionType}, {kMACAddressParam, *mac}});
  return "bluetooth://" + *mac;
}

std::optional<std::string> ADMServiceURIGenerator::generateIPPUSBURIforServiceInfo(const ADMDeviceInfo& info,
                                                                                   bool universal) const {
  Dictionary params = info.connectionParams();
  auto name = param(params, kBonjourServiceNameParam);
  if (!name) {
    logDebug("ServiceInfo: cannot generate an IPPUSB URI with unknown Bonjour service name");
    return std::nullopt;
  }
  std::string type = param(params, kBonjourServiceTypeParam).value_or(kDMIPPBonjourServiceType);
  std::string domain = param(params, kBonjourServiceDomainParam).value_or(kDMDefaultBonjourDomain);
  if (!universal) return foundation::format("ippusb://%@.%@%@", DMURIEscaped(*name), type, domain);
  std::string pairs = DMURIPairs({{kConnectionTypeProp, kUSBConnectionType},
                                  {kBonjourServiceNameParam, DMURIEscaped(*name)},
                                  {kBonjourServiceTypeParam, type},
                                  {kBonjourServiceDomainParam, domain}});
  if (auto serial = param(params, kSerialNumberParam)) pairs += DMURIPairs({{kSerialNumberParam, DMURIEscaped(*serial)}});
  return pairs;
}
