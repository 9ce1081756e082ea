// Action URLs, canonical device URLs, bookmarks and file tests.
#include "lumiro/pages/URLAdditions.h"

#include <algorithm>

#include "foundation/bookmark.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/percent_escape.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"

using foundation::Url;

namespace {

// Escaped along with the text: the device URL, parameter keys and values must
// not split the action URL; an action ID may hold ";" and "/".
constexpr std::string_view kDeviceEscapes = ";/?:@&=+,$#";
// Only inner slashes of an action ID survive the round trip, as sd_actionURLActionID trims those
// at both ends.
constexpr std::string_view kActionIDEscapes = "?:@&=+,$#";

// The DNS-SD service name of a device host: the text before the dot that
// precedes the first known service type (tried in list order) found in it,
// or the whole host when none is.
std::string serviceName(const Url& url) {
  std::string host = url.host().value_or(std::string());
  for (const std::string& type : sd_possibleServiceTypes()) {
    std::size_t at = host.find(type);
    // In "lab._ipp._tcp.local." the type is found at 4, and the 3 characters before its dot give
    // "lab". A host that starts with the type has no name, and the test for 0 keeps at - 1 from
    // wrapping around.
    if (at != std::string::npos) return at == 0 ? std::string() : host.substr(0, at - 1);
  }
  return host;
}

}  // namespace

// The order matters to serviceName: the first type in this list that occurs in the host decides,
// even if another one stands further left.
const std::vector<std::string>& sd_possibleServiceTypes() {
  static const std::vector<std::string> types{"_http._tcp", "_http-alt._tcp", "_scanner._tcp", "_uscan._tcp",
                                              "_ipp._tcp",  "_ipps._tcp",     "_printer._tcp", "_pdl-datastream._tcp"};
  return types;
}

std::optional<Url> sd_actionURLWithScheme(const std::string& scheme, const Url& deviceURL, std::string_view actionID,
                                          const foundation::Dictionary& parameters) {
  if (deviceURL.absoluteString().empty()) return std::nullopt;
  auto device = foundation::addPercentEscapes(deviceURL.absoluteString(), kDeviceEscapes);
  auto action = foundation::addPercentEscapes(actionID, kActionIDEscapes);
  if (!device || !action) return std::nullopt;

  // In plain byte order of the keys as given (not as escaped), so both
  // programs write the same text.
  std::vector<const std::string*> keys;
  for (auto [key, value] : parameters) keys.push_back(&key);
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  std::string query;
  for (const std::string* key : keys) {
    const std::string* text = parameters.get(*key).string();
    // Values that are not strings are left out, not converted. A pair that cannot be escaped is
    // dropped the same way, without failing the URL.
    if (!text) continue;
    auto escapedKey = foundation::addPercentEscapes(*key, kDeviceEscapes);
    auto escapedValue = foundation::addPercentEscapes(*text, kDeviceEscapes);
    if (!escapedKey || !escapedValue) continue;
    // The keys b = "2" and a = "1;x" give "?a=1%3Bx", then "?a=1%3Bx&b=2". With no usable pair the
    // query stays empty and no "?" is written.
    query = query.empty() ? foundation::format("?%@=%@", *escapedKey, *escapedValue)
                          : foundation::format("%@&%@=%@", query, *escapedKey, *escapedValue);
  }

  return Url::fromString(foundation::format("%@://%@/%@%@", scheme, *device, *action, query));
}

// The three readers below start with this test and return nothing for any other scheme.
bool sd_isActionURL(const Url& url) {
  const std::string& scheme = url.scheme();
  return scheme == kSCActionURLSchemeEvent || scheme == kSCActionURLSchemeEventStatus ||
         scheme == kSCActionURLSchemeScan;
}

std::optional<Url> sd_actionURLDeviceURL(const Url& url) {
  if (!sd_isActionURL(url)) return std::nullopt;
  std::optional<std::string> host = url.host();
  if (!host || host->empty()) return std::nullopt;
  // The host position holds a complete device URL, put there by sd_actionURLWithScheme, so it is
  // parsed as a URL of its own.
  return Url::fromString(*host);
}

std::optional<std::string> sd_actionURLActionID(const Url& url) {
  if (!sd_isActionURL(url)) return std::nullopt;
  std::string path = url.path();
  std::size_t first = path.find_first_not_of('/');
  // An action URL whose path is empty or all slashes has an empty ID, which differs from the
  // nothing returned for other URLs.
  if (first == std::string::npos) return std::string();
  std::size_t last = path.find_last_not_of('/');
  // For "/a/b/" first is 1 and last is 3, which gives "a/b".
  return path.substr(first, last - first + 1);
}

std::optional<foundation::Dictionary> sd_actionURLParameters(const Url& url) {
  // A missing query gives nothing, whereas a query without one usable pair gives an empty
  // dictionary.
  if (!sd_isActionURL(url) || !url.query()) return std::nullopt;
  foundation::Dictionary parameters;
  for (const std::string& part : foundation::split(*url.query(), "&")) {
    std::vector<std::string> pieces = foundation::split(part, "=");
    // Splitting comes before unescaping, so an escaped separator stays inside its value: "a=1%3D2"
    // yields "1=2". Parts such as "a" or "a=b=c" do not make two pieces and are skipped.
    if (pieces.size() != 2) continue;
    auto key = foundation::removePercentEscapes(pieces[0]);
    auto value = foundation::removePercentEscapes(pieces[1]);
    if (!key || !value || key->empty() || value->empty()) continue;
    parameters.set(std::move(*key), std::move(*value));
  }
  return parameters;
}

std::optional<Url> sd_canonicalDeviceURL(const Url& url) {
  if (url.scheme() != "dnssd") return url;
  auto name = foundation::addPercentEscapes(serviceName(url));
  if (!name) return std::nullopt;
  return Url::fromString(foundation::format("%@://%@._scanner._tcp.local./?bidi", "dnssd", *name));
}

std::string sd_guessedDeviceName(const Url& url) {
  if (url.scheme() == "usb") return url.lastPathComponent();
  if (url.scheme() == "dnssd") return serviceName(url);
  // Other schemes get a fixed label, so callers always have some text to show unless a usb or
  // dnssd URL yields an empty name.
  return "QX Device";
}

Url URLByAppendingPathComponents(const Url& url, const std::vector<std::string>& components) {
  return url.appendingPathComponents(components);
}

std::optional<foundation::Data> bookmarkDataWithOptions(const Url& url, unsigned options) {
  // A bookmark is made from a path, so URLs that are not file URLs or have no path are refused
  // first.
  if (!url.isFileURL() || url.path().empty()) return std::nullopt;
  return foundation::createBookmarkData(url.path(), options);
}

std::optional<foundation::Data> sd_bookmarkData(const Url& url) {
  return bookmarkDataWithOptions(url, foundation::kBookmarkCreationMinimalBookmark);
}

std::optional<foundation::Data> sd_secureBookmarkData(const Url& url) {
  return bookmarkDataWithOptions(url, foundation::kBookmarkCreationWithSecurityScope);
}

std::optional<Url> resolveBookmarkData(const foundation::Data& data, unsigned options) {
  bool stale = false;
  std::optional<std::string> path = foundation::resolveBookmarkData(data, options, &stale);
  // A stale bookmark counts as a failure even though a path was found, so callers must be ready to
  // make a new one.
  if (!path || stale) return std::nullopt;
  return Url::fileURL(*path);
}

std::optional<Url> sd_URLByResolvingBookmarkData(const foundation::Data& data) {
  return resolveBookmarkData(data, foundation::kBookmarkResolutionWithoutMounting);
}

// Counterpart of sd_secureBookmarkData; the plain pair uses the minimal and without-mounting
// options instead.
std::optional<Url> sd_URLByResolvingSecureBookmarkData(const foundation::Data& data) {
  return resolveBookmarkData(data, foundation::kBookmarkResolutionWithSecurityScope);
}

bool sd_isFileAtSystemVolume(const Url& url) {
  if (!url.isFileURL()) return false;
  std::string path = url.path();
  return !path.empty() && foundation::FileManager::defaultManager().isOnRootVolume(path);
}

bool sd_isFileInTrash(const Url& url) {
  if (!url.isFileURL()) return false;
  std::string path = url.path();
  if (path.empty()) return false;
  // Both sides resolved and standardised, and compared by whole components,
  // so "~/.local/share/Trashy" is not taken for the trash.
  std::string resolved = foundation::path::resolvingSymlinksInPath(path);
  for (const std::string& trash : foundation::standard_paths::trashDirectories())
    if (foundation::path::hasPathPrefix(resolved, foundation::path::resolvingSymlinksInPath(trash))) return true;

  const auto& files = foundation::FileManager::defaultManager();
  std::vector<std::string> leading;
  // Second pass, for trash folders not in the list above, such as ".Trash-1000" at the top of
  // another volume. The path is rebuilt from the root one component at a time, so
  // "/mnt/disk/.Trash-1000/files/a.txt" is tested at "/mnt/disk/.Trash-1000".
  for (const std::string& component : foundation::path::pathComponents(resolved)) {
    leading.push_back(component);
    // The name alone does not decide; it only selects the folders worth asking the file system
    // about.
    if (!foundation::hasPrefix(component, ".Trash")) continue;
    std::string folder = foundation::path::pathWithComponents(leading);
    // The hidden flag is read from the item itself, so it must exist.
    if (files.fileExists(folder) && files.isHiddenFile(folder)) return true;
  }
  return false;
}
