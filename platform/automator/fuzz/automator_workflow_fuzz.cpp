// Fuzz target: workflow documents read from the user's folders and from the
// shortcut folders of devices.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automator/SCAutomatorWorkflow.h"
#include "foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<foundation::Value> plist =
      foundation::readPropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!plist) return 0;
  if (auto workflow = SCAutomatorWorkflow::fromPropertyList(*plist)) {
    foundation::Value again(workflow->propertyListRepresentation());
    (void)SCAutomatorWorkflow::fromPropertyList(again);
  }
  return 0;
}
