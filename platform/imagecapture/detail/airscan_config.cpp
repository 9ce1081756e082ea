// Reading airscan's configuration files for the devices written into them.
#include "imagecapture/detail/airscan_config.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/strings.h"

namespace imagecapture::detail {

namespace {

// Configuration files are small; a larger one is not airscan's.
constexpr std::uintmax_t kMaxConfigurationFile = 1 << 20;

// One side of a `key = value` line: a quoted text as written, else trimmed.
std::string unquoted(std::string_view text) {
  std::string t = foundation::trimmed(text);
  // The size test keeps a lone quote from counting as both the opening and the closing one. Spaces
  // inside the quotes survive: `" Lab "` gives ` Lab `.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

// The line without its comment: # or ; outside double quotes.
std::string_view withoutComment(std::string_view line) {
  // A quote only flips the state, with no escape character, so `"Unit #2" = x ; desk` is cut at
  // the semicolon and keeps "#2".
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (!quoted && (line[i] == '#' || line[i] == ';')) return line.substr(0, i);
  }
  return line;
}

// The '=' that separates key and value: the first outside quotes.
std::size_t separator(std::string_view line) {
  // `"a=b" = x` splits at the second sign; a later '=' inside the value stays part of it.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (!quoted && line[i] == '=') return i;
  }
  return std::string_view::npos;
}

// The order is the order of precedence: the folders of SANE_CONFIG_DIR first, skipping empty
// parts, then the system folder.
std::vector<std::string> configurationFolders() {
  std::vector<std::string> folders;
  if (const char* setting = std::getenv("SANE_CONFIG_DIR"); setting && *setting)
    for (const auto& folder : foundation::split(setting, ":"))
      if (!folder.empty()) folders.push_back(folder);
  folders.emplace_back("/etc/sane.d");
  return folders;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overloads do not throw. If file_size fails it returns the largest uintmax_t,
  // which exceeds the limit, so the file is skipped.
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxConfigurationFile)
    return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<AirscanConfiguredDevice> parseAirscanDevices(std::string_view text) {
  std::vector<AirscanConfiguredDevice> devices;
  bool inDevices = false;
  for (const auto& raw : foundation::split(text, "\n")) {
    std::string line = foundation::trimmed(withoutComment(raw));
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Any other section header ends the device list, and a second [devices] resumes it. The
      // match is exact, including case.
      inDevices = line == "[devices]";
      continue;
    }
    std::size_t equals = separator(line);
    if (!inDevices || equals == std::string::npos) continue;
    AirscanConfiguredDevice device;
    device.name = unquoted(std::string_view(line).substr(0, equals));
    std::string value = unquoted(std::string_view(line).substr(equals + 1));
    if (device.name.empty() || value.empty()) continue;
    // A disabled device is still recorded, with url and protocol empty, so a lookup by name finds
    // it and goes no further.
    if (foundation::equalsIgnoringCase(value, "disable")) {
      devices.push_back(device);
      continue;
    }
    // The quotes around the whole value are already gone, so `"u, WSD"` and `u, WSD` both give url
    // "u" and protocol "wsd". Without a comma, substr(0, npos) takes the whole value and the
    // protocol is "escl". The protocol is not checked against the known names.
    auto comma = value.find(',');
    device.url = foundation::trimmed(value.substr(0, comma));
    device.protocol = comma == std::string::npos ? "escl" : foundation::lowercase(foundation::trimmed(value.substr(comma + 1)));
    devices.push_back(device);
  }
  return devices;
}

// Reads the files afresh on each call and stops at the first exact match of the name. The result
// may be a disabled device, so callers have to check for an empty url.
std::optional<AirscanConfiguredDevice> airscanConfiguredDevice(const std::string& name) {
  for (const auto& folder : configurationFolders()) {
    std::vector<std::filesystem::path> files{std::filesystem::path(folder) / "airscan.conf"};
    std::error_code ec;
    std::vector<std::filesystem::path> more;
    // With the error_code, a missing airscan.d gives an empty range rather than an exception.
    // Entries are not filtered by extension.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder) / "airscan.d", ec))
      more.push_back(entry.path());
    // Directory order is unspecified; sorting makes it predictable which file wins when two name
    // the same device. airscan.conf stays ahead of them all.
    std::sort(more.begin(), more.end());
    files.insert(files.end(), more.begin(), more.end());
    for (const auto& file : files) {
      auto text = readSmallFile(file);
      if (!text) continue;
      for (const auto& device : parseAirscanDevices(*text))
        if (device.name == name) return device;
    }
  }
  return std::nullopt;
}

}  // namespace imagecapture::detail
