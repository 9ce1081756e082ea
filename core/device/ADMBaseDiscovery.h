// The fixed tables of discovery: the connection types a discovery starts
// with, and the service parameters resolved per connection type (also what a
// description's resolveWithTimeout asks for).
#pragma once

#include <map>
#include <string>
#include <vector>

class ADMBaseDiscovery {
 public:
  // "USB", "Rendezvous", "IP", "Bluetooth".
  static const std::vector<std::string>& availableConnectionTypesToDiscover();
  // "Rendezvous": deviceName, SerialNumber, BonjourServiceType; "IP":
  // deviceName, SerialNumber; "Bluetooth": deviceName, MACAddress.
  static const std::map<std::string, std::vector<std::string>>& connectionTypeToParametersMap();
};
