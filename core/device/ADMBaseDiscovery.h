// The names and fixed tables of discovery: its notifications and parameters,
// the connection types a discovery starts with, the service parameters
// resolved per connection type (also what a description's resolveWithTimeout
// asks for) and the channel that serves a device protocol.
#pragma once

#include <map>
#include <string>
#include <vector>

inline constexpr const char* kDMDiscoveryWillStartNotification = "DMDiscoveryWillStartNotification";
inline constexpr const char* kDMDiscoveryDidStopNotification = "DMDiscoveryDidStopNotification";
inline constexpr const char* kDMDiscoveryDidFindServiceNotification = "DMDiscoveryDidFindServiceNotification";
inline constexpr const char* kDMDiscoveryDidRemoveServiceNotification = "DMDiscoveryDidRemoveServiceNotification";
inline constexpr const char* kDMDiscoveryDidNotDiscoverNotification = "DMDiscoveryDidNotDiscoverNotification";
inline constexpr const char* kDMDiscoveryFilterDidChangeNotification = "DMDiscoveryFilterDidChangeNotification";
inline constexpr const char* kDMSyncDiscoveryKey = "DMSyncDiscoveryKey";
inline constexpr const char* kDMDiscoveryEWSProtocolName = "EWS";
inline constexpr const char* kDMDiscoveryHDTProtocolName = "HDT";
inline constexpr const char* kDMDiscoveryZTNProtocolName = "ZTN";
inline constexpr const char* kDMDiscoveryPrintProtocolName = "PRINT";
inline constexpr const char* kDMDiscoveryVstatusProtocolName = "VSTATUS";

class ADMBaseDiscovery {
 public:
  // "USB", "Rendezvous", "IP", "Bluetooth".
  static const std::vector<std::string>& availableConnectionTypesToDiscover();
  // "Rendezvous": deviceName, SerialNumber, BonjourServiceType; "IP":
  // deviceName, SerialNumber; "Bluetooth": deviceName, MACAddress.
  static const std::map<std::string, std::vector<std::string>>& connectionTypeToParametersMap();
  // "Embedded Web Server" for "EWS", "Print" for "HDT", "ZTN", "PRINT" and
  // "VSTATUS"; any other name is its own channel name.
  static std::string channelNameForProtocol(const std::string& protocol);
};
