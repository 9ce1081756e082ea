// Takes a device URI apart into the components of a service dictionary: the
// connection type, vendor, model and device names at the top level and the
// connection parameters under "params". One form per connection type ("usb",
// "ippusb", "mdns", "dnssd", "bluetooth", "socket", "ipp", "lpd") and the
// universal form SCHEME://QXDMF/v=1&key=value...
//
// Parts are cut at their delimiters on the raw text and decoded afterwards,
// so a vendor with "/", a model with "?" or a value with "&" that the
// generator escaped comes back as it was.
//
// A parser and its components belong to one caller at a time.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/url.h"
#include "foundation/value.h"

class ADMServiceURIParser {
 public:
  explicit ADMServiceURIParser(std::string uri = {});  // initWithURI:

  // Keeps uri and parses it.
  bool parseURI(std::string uri);
  // Parses the kept URI into the components (emptied first). Never throws;
  // a refusal answers false and leaves what the parse had written.
  bool parse();

  const std::string& uri() const { return uri_; }
  // A copy of the components; none when they are empty.
  std::optional<foundation::Dictionary> components() const;
  // True when the URI's scheme (in lower case) is one of the forms above, or
  // the parsed connection type is a known one; false for no URI.
  bool isStandardURI() const;

  // The six connection types URIs name ("QXIP" is not one of them).
  static const std::set<std::string, std::less<>>& knownConnectionTypes();

  // The forms. Each writes into the components as it goes.
  bool parseUSB();
  bool parseMDNS();
  bool parseBluetooth();
  bool parseSocket();
  bool parseIPPUSB();
  bool parseUniversalURI(const foundation::Url& url);
  // The "vendor=" and "product=" pairs of a raw query, into the top level of
  // container.
  bool parseQuery(std::string_view query, foundation::Dictionary& container);

 private:
  foundation::Dictionary& params();

  std::string uri_;
  foundation::Dictionary components_;
};
