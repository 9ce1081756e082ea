// What the desktop layer reads from a bundle's Info.plist, read afresh on each
// call (the shared Bundle objects keep the Info.plist of their first read).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"

namespace desktop::detail {

struct BundleInfo {
  std::string bundlePath;  // standardized, absolute
  std::string identifier;
  // Other identifiers the bundle answers to ("QXBundleIdentifierAliases"),
  // e.g. the one stored files name it by.
  std::vector<std::string> identifierAliases;
  std::string name;        // CFBundleName, else the folder name without its extension
  std::string version;
  std::string executablePath;  // <bundle>/Contents/MacOS/<CFBundleExecutable>, "" when not named
  std::vector<std::string> urlSchemes;          // lower case, in Info.plist order, each once
  std::vector<std::string> documentExtensions;  // lower case
  std::vector<std::string> documentMimeTypes;
};

// Nothing, with an error of kDesktopErrorDomain, when the path is no folder
// (kDesktopApplicationNotFoundError) or has no readable dictionary Info.plist
// (kDesktopMalformedBundleError).
std::optional<BundleInfo> readBundleInfo(const std::string& bundlePath, foundation::Error* error = nullptr);

// A URL scheme as RFC 3986 allows it: a letter, then letters, digits, '+',
// '-' and '.'.
bool isValidScheme(const std::string& scheme);

}  // namespace desktop::detail
