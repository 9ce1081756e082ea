// Turns a device service back into its device URI: the plain form of its
// connection type, or the universal form SCHEME://QXDMF/v=1&key=value...
// with a scheme of the caller's. Holds no state; any thread may use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/device/ADMDeviceInfo.h"

class ADMServiceURIGenerator {
 public:
  // One generating operation: the plain URI when universal is false, else the
  // pairs that follow the version pair; none when a needed value is missing.
  using Generator = std::optional<std::string> (ADMServiceURIGenerator::*)(const ADMDeviceInfo& info,
                                                                            bool universal) const;

  // None for no service, or a connection type without a generator ("IPP" and
  // "LPD" have none).
  std::optional<std::string> generateURIForServiceInfo(const ADMDeviceInfo* info) const;
  // None as above, for an empty scheme, or when the generator answers none.
  std::optional<std::string> generateUniversalURIForServiceInfo(const ADMDeviceInfo* info,
                                                                std::string_view scheme) const;

  static Generator generatorForConnectionType(std::string_view connectionType);

  std::optional<std::string> generateUSBURIforServiceInfo(const ADMDeviceInfo& info, bool universal) const;
  std::optional<std::string> generateMDNSURIforServiceInfo(const ADMDeviceInfo& info, bool universal) const;
  std::optional<std::string> generateSocketURIforServiceInfo(const ADMDeviceInfo& info, bool universal) const;
  std::optional<std::string> generateBluetoothURIforServiceInfo(const ADMDeviceInfo& info, bool universal) const;
  std::optional<std::string> generateIPPUSBURIforServiceInfo(const ADMDeviceInfo& info, bool universal) const;
};
