// Fuzz target for what network scanners and airscan's configuration say: the
// eSCL capabilities and status documents and the [devices] section. Whatever
// the bytes, the readers must not crash, and what they give stays printable
// and bounded, since it becomes device names.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/strings.h"
#include "imagecapture/detail/airscan_config.h"
#include "imagecapture/detail/escl_client.h"

using namespace imagecapture::detail;

namespace {

void checkText(const std::string& text) {
  if (text.size() > 256 || !foundation::isValidUTF8(text)) std::abort();
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto identity = parseEsclCapabilities(text)) {
    checkText(identity->makeAndModel);
    checkText(identity->serialNumber);
    checkText(identity->uuid);
  }
  if (auto status = parseEsclStatus(text)) {
    if (status->state.empty()) std::abort();
    checkText(status->state);
    checkText(status->adfState);
  }
  for (const auto& device : parseAirscanDevices(text))
    if (device.name.empty() || (!device.url.empty() && device.protocol.empty())) std::abort();
  return 0;
}
