// Reading IEEE 1284 device IDs ("MFG:QX;MDL:Office 100;SN:CN1;"): the values
// of keys, the device's supported values, the manufacturer, model and
// description, and its bidirectional channels. Device IDs come from devices,
// so every function reads any length and any bytes, without fixed buffers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A range of characters (bytes of the UTF-8 text).
struct DMDeviceIDRange {
  std::ptrdiff_t location = -1;
  std::ptrdiff_t length = 0;
  bool operator==(const DMDeviceIDRange&) const = default;
};

// Within (start, length) of text: blanks (" " only) skipped at the front, then
// cut at the first delimiter (compared without regard to case). A range of
// blanks only gives length 0. The range is clamped to the text.
DMDeviceIDRange DelimitSubstring(std::string_view text, std::string_view delimiter, std::ptrdiff_t start,
                                 std::ptrdiff_t length);

// The value after the first key found anywhere in the device ID (key, else
// secondKey; both without regard to case), up to the next ";" or the end,
// leading blanks dropped and trailing ones kept. None when neither occurs.
std::optional<std::string> DeviceIDCreateValueList(const std::optional<std::string>& deviceID,
                                                   const std::optional<std::string>& key,
                                                   const std::optional<std::string>& secondKey);

// Whether one of the device's comma-separated values under the keys is among
// the comma-separated values: the range in values that matched, length 0 (and
// location -1 when nothing matched at all) when none is supported.
DMDeviceIDRange DeviceIDSupportedValue(const std::optional<std::string>& values,
                                       const std::optional<std::string>& deviceID,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& secondKey);

// Model ("MDL:", then "MODEL:"), manufacturer ("MFG:", then "MANUFACTURER:")
// and description ("DES:", then "DESCRIPTION:") of the device ID, each out
// value only where given; true when every requested value was found (also
// when none was requested), false for no device ID.
bool ParseDeviceStatusCFString(const std::optional<std::string>& deviceID, std::optional<std::string>* model,
                               std::optional<std::string>* manufacturer, std::optional<std::string>* description);

extern "C" {
// The manufacturer, model and description of a NUL-terminated device ID. Each
// given out value is set to NULL first, and to a NUL-terminated copy made
// with malloc when its key occurs; the caller frees it. 1 when parsed, 0 for
// no device ID or when memory runs out (then every out value is NULL again).
int ParseDeviceStatusString(const char* deviceID, char** model, char** manufacturer, char** description);

// Whether the "BD:" piece of the NUL-terminated device ID lists the channel
// (its low 16 bits). False for no device ID or no "BD:" piece.
bool CheckBiDiChannelExists(const char* deviceID, int channel);
}
