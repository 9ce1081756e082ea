// Feeds one input to the device URI parser as a URI; what parses is written
// back by the generator, and a USB URI written back must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/device/ADMServiceURIGenerator.h"
#include "core/device/ADMServiceURIParser.h"
#include "core/device/tests/service_device_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ADMServiceURIParser parser(text);
  bool parsed = parser.parse();
  (void)parser.isStandardURI();
  if (!parsed) return 0;
  SpecDeviceInfo info(*parser.components());
  ADMServiceURIGenerator generator;
  (void)generator.generateUniversalURIForServiceInfo(&info, "fuzz");
  auto written = generator.generateURIForServiceInfo(&info);
  if (!written || info.connectionType() != "USB" || info.connectionParams().contains("BonjourServiceName")) return 0;
  ADMServiceURIParser again(*written);
  bool reparsed = again.parse();
  auto before = *parser.components();
  if (!reparsed) {
    std::string model = before.get("modelName").stringValue();
    if (model.find_first_not_of(" \t\n\r\v\f") != std::string::npos) std::abort();
    return 0;
  }
  auto after = *again.components();
  // The usb form drops white space at the start of the vendor and the model.
  for (const char* key : {"vendorName", "modelName"}) {
    std::string value = before.get(key).stringValue();
    value.erase(0, value.find_first_not_of(" \t\n\r\v\f"));
    if (value.empty()) return 0;
    if (!(foundation::Value(value) == after.get(key))) std::abort();
  }
  if (!(before.get("params")["SerialNumber"] == after.get("params")["SerialNumber"])) std::abort();
  return 0;
}
