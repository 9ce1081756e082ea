// NSURL(Additions): action URLs (how device events, configure and test requests
// and status reports travel between programs), the canonical device URL and
// guessed device name, bookmarks and two file tests, as free functions over
// foundation::Url. Every operation answers nothing (or false) instead of an
// error, and none keeps state, so any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/url.h"
#include "foundation/value.h"

// The three schemes that make a URL an action URL.
inline constexpr const char* kSCActionURLSchemeEvent = "qxevent";
inline constexpr const char* kSCActionURLSchemeEventStatus = "qxeventstatus";
inline constexpr const char* kSCActionURLSchemeScan = "qxscan";

// "{scheme}://{device}/{action}{query}": the device URL's text escaped with the
// extra set ";/?:@&=+,$#", the action ID escaped with "?:@&=+,$#" (empty ID:
// empty text), and the string-valued parameters in ascending key order, keys
// and values escaped like the device ("?k=v", then "&k=v"). Other values are
// left out. Nothing when the device URL has no text or the result is no URL.
std::optional<foundation::Url> sd_actionURLWithScheme(const std::string& scheme, const foundation::Url& deviceURL,
                                                      std::string_view actionID,
                                                      const foundation::Dictionary& parameters = {});
bool sd_isActionURL(const foundation::Url& url);
// The device URL carried in the host; nothing unless an action URL with a
// host that makes a URL once unescaped.
std::optional<foundation::Url> sd_actionURLDeviceURL(const foundation::Url& url);
// The unescaped path without "/" at either end; nothing unless an action URL.
std::optional<std::string> sd_actionURLActionID(const foundation::Url& url);
// The query's "key=value" pairs (both unescaped and non-empty; a later key
// wins); nothing unless an action URL with a query.
std::optional<foundation::Dictionary> sd_actionURLParameters(const foundation::Url& url);

// The device URL by which both programs compare device identities: a "dnssd"
// URL becomes "dnssd://<service name>._scanner._tcp.local./?bidi"; other URLs
// are returned unchanged. Nothing when the rebuilt text is no URL.
std::optional<foundation::Url> sd_canonicalDeviceURL(const foundation::Url& url);
// The last path component of a "usb" URL, the service name of a "dnssd" URL,
// else "QX Device".
std::string sd_guessedDeviceName(const foundation::Url& url);
// The DNS-SD service types searched in device host names, in search order.
const std::vector<std::string>& sd_possibleServiceTypes();

// The URL with each component appended in order.
foundation::Url URLByAppendingPathComponents(const foundation::Url& url, const std::vector<std::string>& components);

// Bookmarks of file URLs: minimal (512), security-scoped (2048) or with the
// given creation options; nothing on any error.
std::optional<foundation::Data> sd_bookmarkData(const foundation::Url& url);
std::optional<foundation::Data> sd_secureBookmarkData(const foundation::Url& url);
std::optional<foundation::Data> bookmarkDataWithOptions(const foundation::Url& url, unsigned options);
// The file URL a bookmark resolves to without mounting (512), with security
// scope (1024) or with the given options; nothing on any error and when the
// bookmark is stale (its file was removed or replaced).
std::optional<foundation::Url> sd_URLByResolvingBookmarkData(const foundation::Data& data);
std::optional<foundation::Url> sd_URLByResolvingSecureBookmarkData(const foundation::Data& data);
std::optional<foundation::Url> resolveBookmarkData(const foundation::Data& data, unsigned options);

// True for a file URL whose file lies on the root file system; false when the
// path cannot be examined.
bool sd_isFileAtSystemVolume(const foundation::Url& url);
// True for a file URL inside a trash folder of any domain, or below an
// existing hidden ".Trash..." folder.
bool sd_isFileInTrash(const foundation::Url& url);
