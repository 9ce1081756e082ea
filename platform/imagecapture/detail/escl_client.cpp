// eSCL questions over libcurl, their answers read with the platform's XML
// documents (no network access, no entities, a size limit).
#include "imagecapture/detail/escl_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include "foundation/strings.h"
#include "foundation/xml_document.h"

namespace imagecapture::detail {

namespace {

// The text of the first descendant of that local name, any namespace.
std::optional<std::string> findText(const foundation::XMLElement& element, std::string_view localName, int depth = 0) {
  // Depth-first and in document order: a child's whole subtree is searched before its next
  // sibling. The depth bound stops the search five levels below the starting element. The first
  // match ends it, even when its text is empty.
  for (const auto& child : element.children()) {
    if (child.localName() == localName) return foundation::trimmed(child.stringValue());
    if (depth < 4)
      if (auto found = findText(child, localName, depth + 1)) return found;
  }
  return std::nullopt;
}

// The parsed document goes back through the reference, so it stays alive in the caller while the
// returned root is read.
std::optional<foundation::XMLElement> rootNamed(std::string_view xml, std::string_view localName,
                                                std::shared_ptr<foundation::XMLDocument>& document) {
  // Checked before parsing, so an oversized text costs nothing; exactly 1048576 bytes still pass.
  if (xml.size() > kMaxEsclDocument) return std::nullopt;
  document = foundation::XMLDocument::parse(xml, 0);
  if (!document) return std::nullopt;
  auto root = document->rootElement();
  if (!root || root->localName() != localName) return std::nullopt;
  return root;
}

// Device texts go into names and logs: no control characters, bounded.
std::string cleaned(const std::optional<std::string>& text) {
  // Missing text and text that is not UTF-8 both become an empty string, so callers cannot tell
  // the two apart.
  if (!text || !foundation::isValidUTF8(*text)) return {};
  std::string out;
  for (char c : *text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  // The limit counts bytes and may cut through a character; the loop below then drops the broken
  // tail. A three-byte character starting at offset 254 keeps two of its bytes in the cut, loses
  // both, and leaves 254.
  if (out.size() > 256) out.resize(256);
  while (!out.empty() && !foundation::isValidUTF8(out)) out.pop_back();
  return foundation::trimmed(out);
}

// libcurl calls this once per received piece, so the limit is checked against the running total.
// Any return other than the bytes offered makes the transfer fail with CURLE_WRITE_ERROR, which
// get() turns into its "too large" message.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* context) {
  auto* body = static_cast<std::string*>(context);
  std::size_t bytes = size * count;
  if (body->size() + bytes > kMaxEsclDocument) return 0;  // ends the transfer
  body->append(data, bytes);
  return bytes;
}

std::optional<std::string> get(const std::string& url, double timeLimit, std::string* problem) {
  // libcurl's global setup runs once per process; threads arriving during it wait until it is
  // done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) {
    if (problem) *problem = "no HTTP client";
    return std::nullopt;
  }
  std::string body;
  // libcurl takes 0 as "no limit of its own choosing", so a tiny or zero time limit is raised to 1
  // ms. The default 2.0 gives 2000.
  long limit = std::max(1L, long(std::lround(timeLimit * 1000)));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The root can come from configuration or from a device's announcement, so other schemes libcurl
  // knows, such as file, are refused here.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed; its 3xx status fails the check for 200 below.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limit);
  // A scanner is asked directly, as its SANE backend asks it.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Must be read before the cleanup, which frees the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    if (problem) *problem = code == CURLE_WRITE_ERROR ? "the answer is too large" : curl_easy_strerror(code);
    return std::nullopt;
  }
  if (status != 200) {
    if (problem) *problem = foundation::format("HTTP status %@", status);
    return std::nullopt;
  }
  return body;
}

// A root ending in "/eSCL" or "/eSCL/" gives the same URL.
std::string join(const std::string& root, const char* resource) {
  return root + (foundation::hasSuffix(root, "/") ? "" : "/") + resource;
}

}  // namespace

std::optional<EsclIdentity> parseEsclCapabilities(std::string_view xml) {
  std::shared_ptr<foundation::XMLDocument> document;
  auto root = rootNamed(xml, "ScannerCapabilities", document);
  if (!root) return std::nullopt;
  // Only a wrong root element yields none; a field the device leaves out is just an empty string.
  EsclIdentity identity;
  identity.makeAndModel = cleaned(findText(*root, "MakeAndModel"));
  identity.serialNumber = cleaned(findText(*root, "SerialNumber"));
  identity.uuid = cleaned(findText(*root, "UUID"));
  return identity;
}

std::optional<EsclStatus> parseEsclStatus(std::string_view xml) {
  std::shared_ptr<foundation::XMLDocument> document;
  auto root = rootNamed(xml, "ScannerStatus", document);
  if (!root) return std::nullopt;
  EsclStatus status;
  // The scanner's own state and feeder, not those of its jobs.
  for (const auto& child : root->children()) {
    // If an element is repeated, the last one wins, unlike findText, which takes the first.
    if (child.localName() == "State") status.state = cleaned(child.stringValue());
    if (child.localName() == "AdfState") status.adfState = cleaned(child.stringValue());
  }
  // State is required, while a missing AdfState leaves its field empty.
  if (status.state.empty()) return std::nullopt;
  return status;
}

std::optional<EsclIdentity> fetchEsclIdentity(const std::string& root, double timeLimit, std::string* problem) {
  auto body = get(join(root, "ScannerCapabilities"), timeLimit, problem);
  if (!body) return std::nullopt;
  auto identity = parseEsclCapabilities(*body);
  // get() has already given the reason for a failed transfer; this one covers an answer that
  // arrived but did not parse as expected.
  if (!identity && problem) *problem = "the answer is no scanner capabilities document";
  return identity;
}

std::optional<EsclStatus> fetchEsclStatus(const std::string& root, double timeLimit, std::string* problem) {
  auto body = get(join(root, "ScannerStatus"), timeLimit, problem);
  if (!body) return std::nullopt;
  auto status = parseEsclStatus(*body);
  if (!status && problem) *problem = "the answer is no scanner status document";
  return status;
}

std::optional<EsclIdentity> cachedEsclIdentity(const std::string& root) {
  using Clock = std::chrono::steady_clock;
  // An empty identity records a failure, and only then does the time matter.
  struct Entry {
    std::optional<EsclIdentity> identity;
    Clock::time_point asked;
  };
  static std::mutex mutex;
  static std::map<std::string, Entry> cache;
  {
    // The lock is released before the request below, so a slow device does not hold up lookups of
    // other roots. Two threads may therefore ask the same root at once, and the later store stays.
    std::lock_guard lock(mutex);
    auto found = cache.find(root);
    // A failure stored at 0 s is repeated at 20 s and asked anew from 30 s on.
    if (found != cache.end() && (found->second.identity || Clock::now() - found->second.asked < std::chrono::seconds(30)))
      return found->second.identity;
  }
  auto identity = fetchEsclIdentity(root);
  std::lock_guard lock(mutex);
  // The time is taken after the request, so the wait does not count towards the half minute.
  cache[root] = {identity, Clock::now()};
  return identity;
}

}  // namespace imagecapture::detail
