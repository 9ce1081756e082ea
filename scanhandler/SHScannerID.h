// A scanner's scripting ID, the same for a device in every run of Tolvane:
// scripts keep the ID that an earlier run printed after Tolvane quit when
// idle and was launched again.
#pragma once

#include <string>

#include "foundation/url.h"

// The name-based UUID (RFC 4122, version 5, in the URL namespace) of the
// device's canonical URL, in upper case as the suite writes UUIDs.
std::string SHScannerIDForCanonicalDeviceURL(const foundation::Url& canonicalDeviceURL);
