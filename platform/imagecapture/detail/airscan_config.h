// The scanners a user wrote by hand into the configuration of SANE's airscan
// backend (airscan.conf and airscan.d/*, in the folders of SANE_CONFIG_DIR
// and then /etc/sane.d): the URL of each, so the layer can ask the device
// itself who it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imagecapture::detail {

struct AirscanConfiguredDevice {
  std::string name;
  std::string url;       // empty when the line disables the device
  std::string protocol;  // "escl" or "wsd" (lower case)
};

// The [devices] section of one configuration text: `name = url[, protocol]`,
// names and values optionally in double quotes, comments from # or ; to the
// end of the line, `name = disable` for a disabled device.
std::vector<AirscanConfiguredDevice> parseAirscanDevices(std::string_view text);

// The device of that name in the first configuration file that names it;
// none when no file does.
std::optional<AirscanConfiguredDevice> airscanConfiguredDevice(const std::string& name);

}  // namespace imagecapture::detail
