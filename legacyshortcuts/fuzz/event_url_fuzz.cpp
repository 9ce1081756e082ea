// Fuzz target: "qxevent" URLs, which any process of the user can send.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "legacyshortcuts/Harrowel/TVKLegacyScanEventHandler.h"
#include "legacyshortcuts/Harrowel/TVKScanEvent.h"
#include "legacyshortcuts/Harrowel/TVKURLExtensions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = foundation::Url::fromString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!url) return 0;
  (void)com_qx_deviceURI(*url);
  (void)com_qx_scanActionID(*url);
  (void)com_qx_scanSettings(*url);
  (void)TVKLegacyScanEventHandler::scanSettingsForURL(url);
  (void)TVKLegacyScanEventHandler::statusURLForEventURL(url);
  TVKScanEvent event(*url);
  (void)event.actionParameters();
  return 0;
}
