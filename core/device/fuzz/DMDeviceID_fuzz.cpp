// Feeds one input to every device-ID reader: the first line (up to "\n") is
// a values text for the supported-value search, the rest the device ID.
// Results must lie inside their texts; the C readers must give back only
// NUL-terminated copies that free accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/device/DMDeviceID.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\n');
  std::string values = cut == std::string::npos ? std::string() : input.substr(0, cut);
  std::string id = cut == std::string::npos ? input : input.substr(cut + 1);

  for (const char* key : {"MDL:", "CMD:", "SN:", ""}) {
    auto value = DeviceIDCreateValueList(id, std::string(key), std::string("MFG:"));
    if (value && value->size() > id.size()) std::abort();
  }
  DMDeviceIDRange range = DeviceIDSupportedValue(values, id, std::string("CMD:"), std::string("COMMAND SET:"));
  if (range.length < 0 || range.location + range.length > static_cast<std::ptrdiff_t>(values.size())) std::abort();
  std::optional<std::string> model, manufacturer, description;
  (void)ParseDeviceStatusCFString(id, &model, &manufacturer, &description);

  // The C readers take NUL-terminated text: cut at the first NUL.
  std::string c = id.substr(0, id.find('\0'));
  char* outs[3] = {nullptr, nullptr, nullptr};
  if (ParseDeviceStatusString(c.c_str(), &outs[0], &outs[1], &outs[2]) != 1) std::abort();
  for (char* out : outs) {
    if (out && std::strlen(out) > c.size()) std::abort();
    std::free(out);
  }
  (void)CheckBiDiChannelExists(c.c_str(), 2);
  (void)CheckBiDiChannelExists(c.c_str(), 65538);
  return 0;
}
