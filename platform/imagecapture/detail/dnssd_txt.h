// A DNS-SD service resolved by the Avahi daemon over the system bus
// (org.freedesktop.Avahi.Server.ResolveService): where it is and its TXT
// record, where network scanners announce their maker and model ("mfg",
// "ty"), UUID and the path of their eSCL root ("rs").
#pragma once

#include <optional>
#include <string>

#include "foundation/value.h"

namespace imagecapture::detail {

struct DNSSDService {
  std::string host;     // "printer.local"
  std::string address;  // "192.168.1.20", "fe80::1"
  int port = 0;
  // Lower-cased key to its value's bytes.
  foundation::Dictionary txt;
};

// Nothing when no Avahi daemon answers within the time (no system bus, no
// daemon, no such service). type is as announced ("_uscan._tcp", a final dot
// allowed); the domain is "local".
std::optional<DNSSDService> resolveDNSSDService(const std::string& name, const std::string& type,
                                                int timeoutMilliseconds = 1500);

}  // namespace imagecapture::detail
