// What Harrowel reads from a "qxevent" URL, as free functions over
// foundation::Url:
//   qxevent://<device URI, escaped>/<scan action ID>?<key>=<value>&...
// The device URI and the action ID are read as Lumiro's action-URL readers
// read them (lumiro/pages/URLAdditions.h); the query is read on its own
// terms (every piece of exactly one "=", empty keys and values kept).
#pragma once

#include <optional>
#include <string>

#include "foundation/url.h"
#include "foundation/value.h"

inline constexpr const char* kTVKScanActionIDPrefix = "com.qx.dmf.action.scan.";

// The host, unescaped, when it is itself a URL; nothing otherwise.
std::optional<std::string> com_qx_deviceURI(const foundation::Url& url);
// The path without "/" at either end, when it begins with the scan action
// prefix; nothing otherwise (also for an empty path).
std::optional<std::string> com_qx_scanActionID(const foundation::Url& url);
// The query split at "&" and each piece at "=": pieces of exactly two parts,
// both unescaped as UTF-8 (pieces that do not unescape are skipped; a later
// key wins); nothing without a query.
std::optional<foundation::Dictionary> com_qx_scanSettings(const foundation::Url& url);
