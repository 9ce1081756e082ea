// The discovery session of the "Rendezvous" plug-in: DNS-SD through the
// Avahi daemon, on the shared discovery thread. It browses the service
// types of its channel name, resolves each service found and reports the
// maker's devices, and each one withdrawn.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/device/ADMServiceDiscoveryBase.h"

// The service types browsed for each channel name, from the environment
// (QX_DMF_RENDEZVOUS_TYPES: "Channel=_type._tcp,_other._tcp;Channel2=..."),
// else "Print" _pdl-datastream._tcp, "IPP" _ipp._tcp, "Scan" _uscan._tcp and
// "Embedded Web Server" _http._tcp. A channel without types finds nothing.
struct DMRendezvousSettings {
  std::map<std::string, std::vector<std::string>> types{{"Print", {"_pdl-datastream._tcp"}},
                                                        {"IPP", {"_ipp._tcp"}},
                                                        {"Scan", {"_uscan._tcp"}},
                                                        {"Embedded Web Server", {"_http._tcp"}}};

  static DMRendezvousSettings fromEnvironment() {
    DMRendezvousSettings settings;
    const char* text = std::getenv("QX_DMF_RENDEZVOUS_TYPES");
    if (!text || !*text) return settings;
    settings.types.clear();
    std::istringstream entries(text);
    for (std::string entry; std::getline(entries, entry, ';');) {
      std::size_t equals = entry.find('=');
      if (equals == std::string::npos || equals == 0) continue;
      std::vector<std::string>& list = settings.types[entry.substr(0, equals)];
      std::istringstream types(entry.substr(equals + 1));
      for (std::string type; std::getline(types, type, ',');)
        if (!type.empty()) list.push_back(type);
    }
    return settings;
  }
};

// Contract.
// - The start connects to the daemon (over the system bus) on the shared
//   discovery thread; without a daemon it fails, logging why at "errors".
// - A resolved service is reported when its TXT record names an accepted
//   vendor ("usb_MFG", else "mfg"), with vendorName, modelName ("usb_MDL",
//   else "ty"), deviceName (the service name) as asked, and params
//   BonjourServiceName, BonjourServiceType ("_ipp._tcp."), BonjourServiceDomain
//   ("local."), HostName, IPAddress, IPPort, SerialNumber ("SN", else
//   "serial") as asked and BonjourServiceTXTRecord (the TXT entries). The
//   resolution, which needs the device's own answer, is what proves it
//   reachable.
// - A withdrawn service that was reported is reported removed.
class ADMRendezvousServiceDiscovery final : public ADMServiceDiscoveryBase {
 public:
  bool initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                           const foundation::Dictionary& parameters) override;
};
