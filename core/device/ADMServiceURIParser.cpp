// Device URIs into service dictionary components.
#include "core/device/ADMServiceURIParser.h"

#include <map>

#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMLogger.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "foundation/percent_escape.h"
#include "foundation/strings.h"

using foundation::Array;
using foundation::Dictionary;

namespace {

struct URIForm {
  bool (ADMServiceURIParser::*parse)();
  const char* connectionType;
};

// Built on first use and only read afterwards.
const std::map<std::string, URIForm, std::less<>>& parsingTable() {
  static const std::map<std::string, URIForm, std::less<>> table{
      {"usb", {&ADMServiceURIParser::parseUSB, kUSBConnectionType}},
      {"ippusb", {&ADMServiceURIParser::parseIPPUSB, kUSBConnectionType}},
      {"mdns", {&ADMServiceURIParser::parseMDNS, kRendezvousConnectionType}},
      {"dnssd", {&ADMServiceURIParser::parseMDNS, kRendezvousConnectionType}},
      {"bluetooth", {&ADMServiceURIParser::parseBluetooth, kBluetoothConnectionType}},
      {"socket", {&ADMServiceURIParser::parseSocket, kSocketConnectionType}},
      {"ipp", {&ADMServiceURIParser::parseSocket, kIPPConnectionType}},
      {"lpd", {&ADMServiceURIParser::parseSocket, kLPDConnectionType}},
  };
  return table;
}

// The scheme of URI text as written: a letter, then letters, digits, "+",
// "-" and ".", before the first ":" (RFC 3986, 3.1); none otherwise.
std::optional<std::string_view> schemeOf(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text[0])) return std::nullopt;
  for (char c : text.substr(1, colon - 1))
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  return text.substr(0, colon);
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the text holds only characters a URI may hold (RFC 3986, 2: the
// unreserved and reserved characters, and "%" with two hexadecimal digits).
bool holdsURICharactersOnly(std::string_view text) {
  static constexpr std::string_view kOther = "-._~:/?#[]@!$&'()*+,;=";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kOther.find(c) != kOther.npos)
      continue;
    if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

const URIForm* formForScheme(std::string_view scheme) {
  const auto& table = parsingTable();
  auto it = table.find(foundation::lowercase(scheme));
  return it == table.end() ? nullptr : &it->second;
}

// The vendors whose devices Core serves.
bool isSupportedVendor(std::string_view vendor) {
  for (const char* accepted : {"QX", "Orvan-Kovash", "Orvan Kovash"})
    if (foundation::equalsIgnoringCase(vendor, accepted)) return true;
  return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A part as the URI's reader takes it: decoded, without the white space a
// scanner skips before it. None when it does not decode.
std::optional<std::string> decodedPart(std::string_view raw, bool skipLeadingBlanks = true) {
  auto text = foundation::removePercentEscapes(raw);
  if (!text) return std::nullopt;
  if (skipLeadingBlanks) {
    std::size_t i = 0;
    while (i < text->size() && isBlank((*text)[i])) ++i;
    text->erase(0, i);
  }
  return text;
}

// The raw text up to the first of the delimiters (or the end), and the
// position after it.
std::string_view upTo(std::string_view text, std::string_view delimiters, std::size_t& end) {
  end = text.find_first_of(delimiters);
  if (end == std::string_view::npos) end = text.size();
  return text.substr(0, end);
}

// Case-insensitive search of an ASCII key.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (foundation::equalsIgnoringCase(haystack.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

// The decoded text that follows key in piece; none when the piece does not
// hold the key or the value does not decode.
std::optional<std::string> valueAfterKey(std::string_view piece, std::string_view key) {
  std::size_t at = findIgnoringCase(piece, key);
  if (at == std::string_view::npos) return std::nullopt;
  return foundation::removePercentEscapes(piece.substr(at + key.size()));
}

// The raw text after the first mark ("//" or "://") of a URI whose escapes
// all decode (each part decodes alike then); none otherwise.
std::optional<std::string_view> textAfter(const std::string& uri, std::string_view mark) {
  if (!foundation::removePercentEscapes(uri)) return std::nullopt;
  std::size_t start = uri.find(mark);
  if (start == std::string::npos) return std::nullopt;
  return std::string_view(uri).substr(start + mark.size());
}

}  // namespace

ADMServiceURIParser::ADMServiceURIParser(std::string uri) : uri_(std::move(uri)) {}

bool ADMServiceURIParser::parseURI(std::string uri) {
  uri_ = std::move(uri);
  return parse();
}

std::optional<Dictionary> ADMServiceURIParser::components() const {
  if (components_.empty()) return std::nullopt;
  return components_;
}

const std::set<std::string, std::less<>>& ADMServiceURIParser::knownConnectionTypes() {
  // Made once, by the first caller, while any others wait.
  static const std::set<std::string, std::less<>> types{kUSBConnectionType,       kRendezvousConnectionType,
                                                        kSocketConnectionType,    kBluetoothConnectionType,
                                                        kIPPConnectionType,       kLPDConnectionType};
  return types;
}

bool ADMServiceURIParser::isStandardURI() const {
  if (uri_.empty()) return false;
  if (auto scheme = schemeOf(uri_); scheme && formForScheme(*scheme)) return true;
  const std::string* type = components_.get(kConnectionTypeProp).string();
  return type && knownConnectionTypes().count(*type) > 0;
}

Dictionary& ADMServiceURIParser::params() {
  foundation::Value& value = components_[kParamsProp];
  if (!value.isDictionary()) value = Dictionary{};
  return *value.dictionary();
}

bool ADMServiceURIParser::parse() {
  components_.clear();
  if (uri_.empty()) return false;
  // The forms of the table read host and port by their own rules (a
  // Bluetooth address with colons, an IPv6 address without brackets), which
  // a URL's authority would refuse: their text is checked for URI characters
  // and escapes only. Any other scheme is the universal form, read as a URL.
  auto scheme = schemeOf(uri_);
  const URIForm* form = scheme ? formForScheme(*scheme) : nullptr;
  std::optional<foundation::Url> url;
  if (form) {
    if (!holdsURICharactersOnly(uri_)) return false;
  } else {
    url = foundation::Url::fromString(uri_);
    if (!url || url->scheme().empty()) return false;
  }
  // "ippusb" needs no platform version check here: every system this runs on
  // reads it.
  if (form) {
    if (!(this->*form->parse)()) {
      if (DMIsLoggingEnabled())
        DMFLog("warnings", "ServiceInfo: service info has been created with not valid URI '%@'.", uri_);
      return false;
    }
  } else if (!parseUniversalURI(*url)) {
    if (DMIsLoggingEnabled())
      DMFLog("debug", "ServiceInfo: unknown connection type '%@' of '%@' URI, service info is not created.",
             url->scheme(), uri_);
    return false;
  }
  if (!params().contains(kURISchemeParam)) params().set(kURISchemeParam, form ? std::string(*scheme) : url->scheme());
  if (const foundation::Value* vendor = components_.find(kVendorNameProp)) {
    std::string name = DMStringValue(*vendor);
    if (!isSupportedVendor(name)) {
      if (DMIsLoggingEnabled())
        DMFLog("warnings", "ServiceInfo: vendor '%@' is not supported, service info for uri '%@' was not created.",
               foundation::lowercase(name), uri_);
      return false;
    }
  }
  if (form) components_.set(kConnectionTypeProp, form->connectionType);
  return true;
}

// usb://VENDOR/MODEL?serial=SERIAL
bool ADMServiceURIParser::parseUSB() {
  auto after = textAfter(uri_, "//");
  if (!after) return false;
  std::string_view text = *after;

  std::size_t end = 0;
  auto vendor = decodedPart(upTo(text, "/", end));
  if (!vendor || vendor->empty()) return false;
  components_.set(kVendorNameProp, *vendor);
  if (end == text.size()) return false;  // no model follows
  text.remove_prefix(end + 1);

  auto model = decodedPart(upTo(text, "?", end));
  if (!model || model->empty()) return false;
  components_.set(kModelNameProp, *model);
  if (end == text.size()) return true;
  text.remove_prefix(end + 1);

  for (const std::string& piece : foundation::split(text, "&")) {
    if (auto serial = valueAfterKey(piece, "serial="))
      components_.set(kParamsProp, Dictionary{{kSerialNumberParam, *serial}});
  }
  return true;
}

bool ADMServiceURIParser::parseIPPUSB() {
  if (uri_.find("._ipp") == std::string::npos) return false;
  return parseMDNS();
}

// SCHEME://NAME.TYPE.PROTOCOL.DOMAIN./REST
bool ADMServiceURIParser::parseMDNS() {
  std::string_view text = uri_;
  std::size_t start = text.find("//");
  if (start == std::string_view::npos || start == 0) return false;
  text.remove_prefix(start + 2);
  std::size_t end = 0;
  std::string_view hostRaw = upTo(text, "/", end);
  if (hostRaw.empty()) return false;
  auto host = decodedPart(hostRaw, false);
  if (!host) return false;

  std::vector<std::string> pieces = foundation::split(*host, ".");
  if (pieces.size() < 5) return false;
  const std::size_t n = pieces.size();
  std::vector<std::string> nameParts(pieces.begin(), pieces.end() - 4);
  std::string name = foundation::join(nameParts, ".");
  std::string type = pieces[n - 4] + "." + pieces[n - 3] + ".";
  std::string domain = pieces[n - 2] + ".";

  Dictionary bonjour{{kBonjourServiceNameParam, name},
                     {kBonjourServiceTypeParam, type},
                     {kBonjourServiceDomainParam, domain}};
  std::string address = com_qx_dmf_stringByEncodingToURLNotation(name) + "." + pieces[n - 2] + ".";
  bonjour.set(kRendezvousAddressParam, address);
  components_.set(kParamsProp, std::move(bonjour));
  components_.set(kDeviceNameProp, name);
  const std::string& service = pieces[n - 4];
  if (service == "_pdl-datastream" || service == "_printer" || service == "_ipp")
    components_.set(kServiceNameProp, kDMPrintServiceName);
  return true;
}

// bluetooth://MAC?QUERY
bool ADMServiceURIParser::parseBluetooth() {
  auto after = textAfter(uri_, "//");
  if (!after) return false;
  std::string_view text = *after;
  std::size_t end = 0;
  auto mac = decodedPart(upTo(text, "?", end));
  if (!mac || mac->empty()) return false;
  components_.set(kParamsProp, Dictionary{{kMACAddressParam, *mac}});
  if (end < text.size()) parseQuery(text.substr(end + 1), components_);
  return true;
}

// SCHEME://HOST[:PORT][/ or ?]QUERY, the host a name, an IPv4 address or an
// IPv6 address (in brackets when a port follows).
bool ADMServiceURIParser::parseSocket() {
  if (uri_.find("._tcp.local.") != std::string::npos) return parseMDNS();
  auto after = textAfter(uri_, "://");
  if (!after) return false;
  std::string_view text = *after;
  std::size_t end = 0;
  auto hostPart = decodedPart(upTo(text, "/?", end));
  if (!hostPart || hostPart->empty()) return false;

  Dictionary found;
  std::vector<std::string> pieces = foundation::split(*hostPart, ":");
  if (pieces.size() < 3) {
    const std::string& host = pieces[0];
    if (!DMStringContainsLetter(host)) {
      found.set(kIPAddressParam, host);
      found.set(kAllIPAddressesParam, Array{host});
    } else {
      found.set(kHostNameParam, host);
      components_.set(kDeviceNameProp, host);
    }
    if (pieces.size() == 2) found.set(kIPPortParam, pieces[1]);
  } else {
    std::string address;
    std::size_t close = hostPart->find(']');
    if (close != std::string::npos) {
      if ((*hostPart)[0] != '[' || close < 2) return false;
      std::vector<std::string> tail = foundation::split(std::string_view(*hostPart).substr(close), ":");
      if (tail.size() == 2) found.set(kIPPortParam, tail[1]);
      address = hostPart->substr(1, close - 1);
    } else {
      if (hostPart->find('[') != std::string::npos) return false;
      address = *hostPart;
    }
    if (std::size_t v1 = address.find("v1."); v1 != std::string::npos) address.erase(0, v1 + 3);
    if (std::size_t zone = address.find("%25"); zone != std::string::npos) {
      address.replace(zone, 3, 1, '%');
    } else if (std::size_t plus = address.find('+'); plus != std::string::npos) {
      address[plus] = '%';
    }
    found.set(kIPAddressParam, address);
    found.set(kAllIPAddressesParam, Array{address});
  }
  components_.set(kParamsProp, std::move(found));

  text.remove_prefix(end);
  std::size_t rest = text.find_first_not_of("/?");
  if (rest != std::string_view::npos) parseQuery(text.substr(rest), components_);
  return true;
}

bool ADMServiceURIParser::parseQuery(std::string_view query, Dictionary& container) {
  for (const std::string& piece : foundation::split(query, "&")) {
    if (findIgnoringCase(piece, "vendor=") != std::string_view::npos) {
      if (auto vendor = valueAfterKey(piece, "vendor=")) container.set(kVendorNameProp, *vendor);
    } else if (auto model = valueAfterKey(piece, "product=")) {
      container.set(kModelNameProp, *model);
    }
  }
  return true;
}

// SCHEME://QXDMF/v=1&KEY=VALUE&KEY=VALUE...
bool ADMServiceURIParser::parseUniversalURI(const foundation::Url& url) {
  if (url.host() != kDMUniversalURIToken) return false;
  const std::string& path = url.pathRaw();
  auto decoded = foundation::removePercentEscapes(path);
  if (!decoded || decoded->empty()) return false;

  Dictionary pairs;
  for (const std::string& piece : foundation::split(path, "&")) {
    std::vector<std::string> parts = foundation::split(piece, "=");
    if (parts.size() < 2) continue;
    auto key = foundation::removePercentEscapes(parts[0]);
    auto value = foundation::removePercentEscapes(parts[1]);
    if (!key || !value) return false;
    pairs.set(*key, *value);
  }
  const std::string* type = pairs.get(kConnectionTypeProp).string();
  if (!type) return false;
  std::string connectionType = *type;
  if (connectionType == kUSBConnectionType && pairs.get(kBonjourServiceTypeParam) == kDMIPPBonjourServiceType)
    pairs.set(kURISchemeParam, kDMIPPUSBScheme);
  components_.set(kConnectionTypeProp, connectionType);
  pairs.erase(kConnectionTypeProp);
  pairs.erase("/v");
  for (const auto& [key, value] : pairs) components_.set(key, value);
  components_.set(kParamsProp, std::move(pairs));
  return true;
}
