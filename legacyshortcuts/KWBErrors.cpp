// Errors and texts of the shortcut library.
#include "legacyshortcuts/KWBErrors.h"

namespace {
// Only its address matters: it tells which bundle the library lives in.
const char kBundleAnchor = 0;
}  // namespace

std::shared_ptr<foundation::Bundle> KWBBundle() { return foundation::Bundle::bundleForAddress(&kBundleAnchor); }

std::string KWBLocalizedString(const std::string& key, const std::string& table) {
  auto bundle = KWBBundle();
  // Without a bundle the key stands in for the text, so callers need no check.
  return bundle ? bundle->localizedString(key, key, table) : key;
}

std::string KWBFormatWithValue(const std::string& format, const std::string& value) {
  const std::size_t at = format.find("%@");
  if (at == std::string::npos) return format;
  // The value is not searched again: "No access to %@" with "/a%@b" gives "No access to /a%@b".
  return format.substr(0, at) + value + format.substr(at + 2);
}

foundation::Error KWBError(std::int64_t code, const std::optional<std::string>& titleKey,
                           const std::optional<std::string>& descriptionKey) {
  // Each key works alone; one not given leaves its entry out instead of setting an empty text.
  foundation::PropertyDictionary info;
  if (titleKey) info.set(KWBErrorTitle, KWBLocalizedString(*titleKey));
  if (descriptionKey) info.set(KWBErrorDesc, KWBLocalizedString(*descriptionKey));
  return foundation::Error(KWBErrorDomain, code, std::move(info));
}

// Not in KWBErrorDomain, so code that handles errors by domain has to expect this one too.
foundation::Error KWBLaunchError() { return foundation::Error(foundation::kCocoaErrorDomain, -1); }
