// The discovery session of the "IP" plug-in: it asks each address of a
// target list for its IEEE 1284 device ID over SNMP, at an interval, on the
// shared discovery thread, and reports the maker's devices that answer and
// those that fall silent.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/device/ADMServiceDiscoveryBase.h"

// Settings of the probes, from the environment; community and port are the
// IP device's (DMSNMPSettings). None is ever logged.
struct DMIPDiscoverySettings {
  // QX_DMF_IP_DISCOVERY_TARGETS: host names or addresses, separated by
  // commas or blanks; empty by default (nothing is probed).
  std::vector<std::string> targets;
  // QX_DMF_IP_DISCOVERY_INTERVAL: seconds between two probes of a target.
  double interval = 10.0;
  // QX_DMF_IP_DISCOVERY_MISSES: a found device that leaves this many probes
  // in a row unanswered is removed.
  int missedProbes = 3;

  static DMIPDiscoverySettings fromEnvironment();
};

inline DMIPDiscoverySettings DMIPDiscoverySettings::fromEnvironment() {
  DMIPDiscoverySettings settings;
  if (const char* list = std::getenv("QX_DMF_IP_DISCOVERY_TARGETS")) {
    std::string text(list);
    for (char& c : text)
      if (c == ',') c = ' ';
    std::istringstream words(text);
    for (std::string word; words >> word;) settings.targets.push_back(word);
  }
  if (const char* text = std::getenv("QX_DMF_IP_DISCOVERY_INTERVAL"); text && *text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (!*end && value >= 0.01 && value <= 86400) settings.interval = value;
  }
  if (const char* text = std::getenv("QX_DMF_IP_DISCOVERY_MISSES"); text && *text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*end && value >= 1 && value <= 1000) settings.missedProbes = static_cast<int>(value);
  }
  return settings;
}


// Contract.
// - Every request, answer and timer runs on the shared discovery thread;
//   the SNMP sockets are its descriptor sources. stop() returns once the
//   thread has closed them.
// - A device is reported when its answer names an accepted vendor, with
//   vendorName, modelName and, as asked, deviceName (the description, else
//   the model) and params SerialNumber; params IPAddress is the target. An
//   answer is what proves the device reachable, so "DMSkipReachabilityCheckKey"
//   NO asks for nothing more.
class ADMIPServiceDiscovery final : public ADMServiceDiscoveryBase {
 public:
  bool initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                           const foundation::Dictionary& parameters) override;
};
