// IPP URIs of a print server.
#include "ipp/IPPURISupport.h"

#include <limits>

#include "foundation/strings.h"
#include "foundation/text_encoding.h"

using foundation::Url;

// Builds IPP URIs for the resources of a print server and reads job numbers, queue names and host
// addresses back out of URLs. The builders for a named server pass a path to
// namedServerResourceURI, which joins, parses and checks the text; the local ones call those with
// a fixed localhost name. jobId and printQueueName first test scheme, length and path, so a URL of
// another kind gives no value. No state is kept between calls, and failure is an empty optional.
int defaultIPPPort() { return 631; }

std::optional<Url> namedServerResourceURI(std::string_view server, std::string_view resource) {
  if (server.empty()) return std::nullopt;
  auto url = Url::fromString("ipp://" + std::string(server) + "/" + std::string(resource));
  // The scheme is fixed above, so what isIPPURL can still refuse is the length: 1024 UTF-16 units
  // or more give nothing.
  if (!url || !isIPPURL(*url)) return std::nullopt;
  return url;
}

std::optional<Url> namedServerURI(std::string_view server) { return namedServerResourceURI(server, ""); }
std::optional<Url> namedServerAdminURI(std::string_view server) { return namedServerResourceURI(server, "admin"); }
std::optional<Url> namedServerAdminConfURI(std::string_view server) {
  return namedServerResourceURI(server, "admin/conf");
}
std::optional<Url> namedServerAdminLogURI(std::string_view server) {
  return namedServerResourceURI(server, "admin/log");
}
std::optional<Url> namedServerClassesURI(std::string_view server) { return namedServerResourceURI(server, "classes"); }
std::optional<Url> namedServerNamedClassURI(std::string_view server, std::string_view className) {
  // An empty name would otherwise yield ".../classes/", which names no class.
  if (className.empty()) return std::nullopt;
  return namedServerResourceURI(server, "classes/" + std::string(className));
}
std::optional<Url> namedServerJobsURI(std::string_view server) { return namedServerResourceURI(server, "jobs"); }
std::optional<Url> namedServerJobURI(std::string_view server, std::int32_t jobId) {
  return namedServerResourceURI(server, "jobs/" + std::to_string(jobId));
}
std::optional<Url> namedServerPrintersURI(std::string_view server) {
  return namedServerResourceURI(server, "printers");
}
std::optional<Url> namedCUPSServer(std::string_view server, std::string_view printerName) {
  if (printerName.empty()) return std::nullopt;
  return namedServerResourceURI(server, "printers/" + std::string(printerName));
}
std::optional<Url> namedIPPServer(std::string_view server, std::string_view resourcePath) {
  if (resourcePath.empty()) return std::nullopt;
  // A path given with its leading "/" names the same resource.
  if (resourcePath.front() == '/') resourcePath.remove_prefix(1);
  return namedServerResourceURI(server, resourcePath);
}
std::optional<Url> namedServerNamedPrinterPPDURI(std::string_view server, std::string_view printerName) {
  if (printerName.empty()) return std::nullopt;
  return namedServerResourceURI(server, "printers/" + std::string(printerName) + ".ppd");
}

std::optional<Url> localServerURI() { return namedServerURI(kIPPLocalhostWithPortName); }
std::optional<Url> localServerAdminURI() { return namedServerAdminURI(kIPPLocalhostWithPortName); }
std::optional<Url> localServerAdminConfURI() { return namedServerAdminConfURI(kIPPLocalhostWithPortName); }
std::optional<Url> localServerAdminLogURI() { return namedServerAdminLogURI(kIPPLocalhostWithPortName); }
std::optional<Url> localServerClassesURI() { return namedServerClassesURI(kIPPLocalhostWithPortName); }
std::optional<Url> localServerNamedClassURI(std::string_view className) {
  return namedServerNamedClassURI(kIPPLocalhostWithPortName, className);
}
std::optional<Url> localServerJobsURI() { return namedServerJobsURI(kIPPLocalhostWithPortName); }
std::optional<Url> localServerJobURI(std::int32_t jobId) { return namedServerJobURI(kIPPLocalhostWithPortName, jobId); }
std::optional<Url> localServerPrintersURI() { return namedServerPrintersURI(kIPPLocalhostWithPortName); }
std::optional<Url> localServerNamedPrinterURI(std::string_view printerName) {
  return namedCUPSServer(kIPPLocalhostWithPortName, printerName);
}
std::optional<Url> localServerNamedPrinterPPDURI(std::string_view printerName) {
  return namedServerNamedPrinterPPDURI(kIPPLocalhostName, printerName);
}

bool isIPPURL(const Url& url) {
  return (url.scheme() == "ipp" || url.scheme() == "http") && foundation::utf16Length(url.absoluteString()) < 1024;
}

bool isLocalCUPSServerURL(const Url& url) {
  auto host = url.host();
  return url.port() == 631 && host && (*host == "localhost" || *host == "127.0.0.1");
}

namespace {

// Compares whole components: "/printers/a" holds "printers", "/myprinters/a" does not.
bool pathHolds(const Url& url, std::string_view component) {
  for (auto& c : url.pathComponents())
    if (c == component) return true;
  return false;
}

// Clamps before the cast: 4294967296 becomes 2147483647, where a bare cast would wrap to 0 and
// make _isValidJobURI see no number.
std::int32_t intValue(const std::string& text) {
  std::int64_t n = foundation::stringIntegerValue(text);
  if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

}  // namespace

bool _isValidJobURI(const Url& url) {
  // Either test is enough: "/jobs" passes by its component, "/printers/12" by its number.
  return isIPPURL(url) && (pathHolds(url, "jobs") || intValue(url.lastPathComponent()) != 0);
}

bool _isValidPrinterURI(const Url& url) { return isIPPURL(url) && pathHolds(url, "printers"); }

std::optional<std::int32_t> jobId(const Url& url) {
  if (!_isValidJobURI(url)) return std::nullopt;
  // Callers must expect 0 as well as an empty result: "/jobs/abc" is accepted for its "jobs"
  // component but ends in no number.
  return intValue(url.lastPathComponent());
}

std::optional<std::string> printQueueName(const Url& url) {
  if (!_isValidPrinterURI(url)) return std::nullopt;
  // The component is returned whole, so "/printers/Office.ppd" gives "Office.ppd".
  return url.lastPathComponent();
}

std::optional<Url> hostURL(const Url& url) {
  if (!url.hostRaw()) return std::nullopt;
  std::string text = url.scheme() + "://" + *url.hostRaw();
  if (auto port = url.port()) text += ":" + std::to_string(*port);
  return Url::fromString(text + "/");
}
