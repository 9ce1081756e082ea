// The TXT record of a DNS-SD service, asked of the Avahi daemon over the
// system bus (org.freedesktop.Avahi.Server.ResolveService). Network scanners
// announce their maker and model there ("mfg", "ty").
#pragma once

#include <optional>
#include <string>

#include "foundation/value.h"

namespace imagecapture::detail {

// The record as a dictionary from lower-cased key to its value's bytes;
// nothing when no Avahi daemon answers within the time (no system bus, no
// daemon, no such service). type is as announced ("_uscan._tcp", a final dot
// allowed); the domain is "local".
std::optional<foundation::Dictionary> resolveDNSSDTXTRecord(const std::string& name, const std::string& type,
                                                           int timeoutMilliseconds = 1500);

}  // namespace imagecapture::detail
