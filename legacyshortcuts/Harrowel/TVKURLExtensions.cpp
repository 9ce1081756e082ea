// Reading "qxevent" URLs.
#include "legacyshortcuts/Harrowel/TVKURLExtensions.h"

#include "foundation/percent_escape.h"
#include "foundation/strings.h"
#include "lumiro/pages/URLAdditions.h"

std::optional<std::string> com_qx_deviceURI(const foundation::Url& url) {
  auto device = sd_actionURLDeviceURL(url);
  if (!device) return std::nullopt;
  return device->absoluteString();
}

std::optional<std::string> com_qx_scanActionID(const foundation::Url& url) {
  auto action = sd_actionURLActionID(url);
  // The prefix by itself also passes; nothing is required after its last dot.
  if (!action || action->empty() || !action->starts_with(kTVKScanActionIDPrefix)) return std::nullopt;
  return action;
}

std::optional<foundation::Dictionary> com_qx_scanSettings(const foundation::Url& url) {
  if (!url.query()) return std::nullopt;
  foundation::Dictionary settings;
  // Splitting comes before unescaping, so an escaped separator survives inside a value: "a=b%26c"
  // gives "b&c" under "a".
  for (const std::string& piece : foundation::split(*url.query(), "&")) {
    const std::vector<std::string> parts = foundation::split(piece, "=");
    // "flag" has one part and "a=b=c" three, so both are skipped.
    if (parts.size() != 2) continue;
    auto key = foundation::removePercentEscapes(parts[0]);
    auto value = foundation::removePercentEscapes(parts[1]);
    if (!key || !value) continue;
    settings.set(std::move(*key), std::move(*value));
  }
  // A query without a usable pair gives an empty dictionary, not nothing.
  return settings;
}
