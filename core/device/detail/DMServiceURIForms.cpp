// Texts of device URIs.
#include "core/device/detail/DMServiceURIForms.h"

#include "core/device/DMServiceKeys.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "foundation/strings.h"

// Builds device URI texts by plain string assembly, with no state and no check of the input. The
// USB forms and the Bonjour name pass through this escaping, while DMURIPairs and DMUniversalURI
// copy what they get, so their callers escape first.
std::string DMURIEscaped(std::string_view text) { return com_qx_dmf_stringByEncodingToURLNotation(text); }

std::string DMURIPairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // The first pair gets its "&" too, so the result can directly follow the version:
    // v=1&connectionType=USB.
    out += '&';
    out += key;
    out += '=';
    out += value;
  }
  return out;
}

std::string DMUniversalURI(std::string_view scheme, std::string_view pairs) {
  return foundation::format("%@://%@/v=%@%@", scheme, kDMUniversalURIToken, kDMUniversalURIVersion, pairs);
}

std::string DMUSBURI(std::string_view vendor, std::string_view model, std::string_view serialNumber) {
  return "usb://" + foundation::format("%@/%@?serial=%@", DMURIEscaped(vendor), DMURIEscaped(model),
                                       DMURIEscaped(serialNumber));
}

std::string DMUSBURIPairs(std::string_view vendor, std::string_view model, std::string_view serialNumber) {
  return DMURIPairs({{kConnectionTypeProp, kUSBConnectionType},
                     {kVendorNameProp, DMURIEscaped(vendor)},
                     {kModelNameProp, DMURIEscaped(model)},
                     {kSerialNumberParam, DMURIEscaped(serialNumber)}});
}

std::string DMBonjourURI(std::string_view name, std::string_view type, std::string_view domain) {
  // Type and domain are joined without a separator or escaping, so the type must bring its final
  // dot: "_ipp._tcp." and "local." give "_ipp._tcp.local.".
  return "dnssd://" + foundation::format("%@.%@%@%@", DMURIEscaped(name), type, domain, kDMBiDi);
}

std::string DMURIIPAddress(std::string_view address) {
  std::string text(address);
  if (text.find(':') == std::string::npos) return text;
  // Expects a raw address: fe80::1%eth0 becomes fe80::1%25eth0, but a second pass would make it
  // %2525eth0.
  if (auto percent = text.find('%'); percent != std::string::npos) text.replace(percent, 1, "%25");
  return text;
}

std::string DMSocketURIWithHostName(std::string_view hostName) {
  return foundation::format("socket://%@%@", hostName, kDMBiDi);
}

std::string DMSocketURIWithIPAddress(std::string_view address) {
  // A colon alone marks IPv6, so an IPv4 address with a port added would end up in brackets.
  if (address.find(':') == std::string_view::npos) return foundation::format("socket://%@%@", address, kDMBiDi);
  return foundation::format("socket://[%@]%@", DMURIIPAddress(address), kDMBiDi);
}
