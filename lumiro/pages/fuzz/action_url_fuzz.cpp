// Fuzz target for the action-URL readers, which take URLs from devices and
// other programs: whatever the text, reading must not crash, and what an
// action URL reads as must build an action URL that reads the same again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lumiro/pages/URLAdditions.h"

using foundation::Url;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = Url::fromString(std::string(reinterpret_cast<const char*>(data), size));
  if (!url) return 0;
  (void)sd_canonicalDeviceURL(*url);
  (void)sd_guessedDeviceName(*url);
  auto device = sd_actionURLDeviceURL(*url);
  auto actionID = sd_actionURLActionID(*url);
  auto parameters = sd_actionURLParameters(*url);
  check(sd_isActionURL(*url) == actionID.has_value());
  if (device) {
    (void)sd_canonicalDeviceURL(*device);
    (void)sd_guessedDeviceName(*device);
  }
  if (!device || device->absoluteString().empty()) return 0;

  auto rebuilt = sd_actionURLWithScheme(url->scheme(), *device, *actionID, parameters.value_or(foundation::Dictionary{}));
  check(rebuilt.has_value());
  auto again = sd_actionURLDeviceURL(*rebuilt);
  check(again && *again == *device);
  check(sd_actionURLActionID(*rebuilt) == actionID);
  auto parametersAgain = sd_actionURLParameters(*rebuilt);
  if (parameters && !parameters->empty()) check(parametersAgain && *parametersAgain == *parameters);
  return 0;
}
