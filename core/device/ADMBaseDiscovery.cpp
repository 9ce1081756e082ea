// The fixed tables of discovery, built once.
#include "core/device/ADMBaseDiscovery.h"

#include "core/device/DMServiceKeys.h"

const std::vector<std::string>& ADMBaseDiscovery::availableConnectionTypesToDiscover() {
  static const std::vector<std::string> types{kUSBConnectionType, kRendezvousConnectionType, kSocketConnectionType,
                                              kBluetoothConnectionType};
  return types;
}

const std::map<std::string, std::vector<std::string>>& ADMBaseDiscovery::connectionTypeToParametersMap() {
  static const std::map<std::string, std::vector<std::string>> map{
      {kRendezvousConnectionType, {kDeviceNameProp, kSerialNumberParam, kBonjourServiceTypeParam}},
      {kSocketConnectionType, {kDeviceNameProp, kSerialNumberParam}},
      {kBluetoothConnectionType, {kDeviceNameProp, kMACAddressParam}},
  };
  return map;
}

std::string ADMBaseDiscovery::channelNameForProtocol(const std::string& protocol) {
  static const std::map<std::string, std::string> channels{
      {kDMDiscoveryEWSProtocolName, "Embedded Web Server"}, {kDMDiscoveryHDTProtocolName, "Print"},
      {kDMDiscoveryZTNProtocolName, "Print"},               {kDMDiscoveryPrintProtocolName, "Print"},
      {kDMDiscoveryVstatusProtocolName, "Print"},
  };
  auto found = channels.find(protocol);
  return found == channels.end() ? protocol : found->second;
}
