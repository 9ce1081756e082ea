// The device-ID readers. All comparisons that ignore case fold ASCII only:
// the keys are ASCII, and bytes of other characters compare as they are.
#include "core/device/DMDeviceID.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The first occurrence of needle in haystack[from, to), ignoring case; npos
// when there is none or the needle is empty.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle, std::size_t from = 0,
                             std::size_t to = std::string_view::npos) {
  to = std::min(to, haystack.size());
  if (needle.empty() || from > to || to - from < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= to; ++i) {
    std::size_t k = 0;
    while (k < needle.size() && fold(haystack[i + k]) == fold(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (fold(text[i]) != fold(prefix[i])) return false;
  return true;
}

// The pieces of text between the delimiter, as strsep gives them.
std::vector<std::string_view> split(std::string_view text, char delimiter) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(delimiter, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

char* copyOf(std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// One walk over a comma-separated text: an item at a time, from a position
// with a count of characters left.
struct ItemWalk {
  std::string_view text;
  std::ptrdiff_t position = 0;
  std::ptrdiff_t count;
  explicit ItemWalk(std::string_view t) : text(t), count(static_cast<std::ptrdiff_t>(t.size())) {}
  bool atEnd() const { return position >= static_cast<std::ptrdiff_t>(text.size()); }
  DMDeviceIDRange next() {
    DMDeviceIDRange item = DelimitSubstring(text, ",", position, count);
    position += item.length + 1;
    count -= item.length + 1;
    return item;
  }
};

}  // namespace

DMDeviceIDRange DelimitSubstring(std::string_view text, std::string_view delimiter, std::ptrdiff_t start,
                                 std::ptrdiff_t length) {
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  start = std::clamp<std::ptrdiff_t>(start, 0, size);
  length = std::clamp<std::ptrdiff_t>(length, 0, size - start);
  while (length > 0 && text[static_cast<std::size_t>(start)] == ' ') {
    ++start;
    --length;
  }
  if (length > 0) {
    std::size_t cut = findIgnoringCase(text, delimiter, static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(start + length));
    if (cut != std::string_view::npos) length = static_cast<std::ptrdiff_t>(cut) - start;
  }
  return {start, length};
}

std::optional<std::string> DeviceIDCreateValueList(const std::optional<std::string>& deviceID,
                                                   const std::optional<std::string>& key,
                                                   const std::optional<std::string>& secondKey) {
  if (!deviceID) return std::nullopt;
  std::size_t found = std::string_view::npos;
  std::size_t keyLength = 0;
  for (const auto* candidate : {&key, &secondKey}) {
    if (!*candidate) continue;
    found = findIgnoringCase(*deviceID, **candidate);
    if (found != std::string_view::npos) {
      keyLength = (*candidate)->size();
      break;
    }
  }
  if (found == std::string_view::npos) return std::nullopt;
  const auto from = static_cast<std::ptrdiff_t>(found + keyLength);
  DMDeviceIDRange value =
      DelimitSubstring(*deviceID, ";", from, static_cast<std::ptrdiff_t>(deviceID->size()) - from);
  return deviceID->substr(static_cast<std::size_t>(value.location), static_cast<std::size_t>(value.length));
}

DMDeviceIDRange DeviceIDSupportedValue(const std::optional<std::string>& values,
                                       const std::optional<std::string>& deviceID,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& secondKey) {
  DMDeviceIDRange answer;
  if (!values || !deviceID) return answer;
  std::optional<std::string> list = DeviceIDCreateValueList(deviceID, key, secondKey);
  const bool firstKeyPresent = key && findIgnoringCase(*deviceID, *key) != std::string_view::npos;
  if (!list || list->empty()) return answer;

  ItemWalk device(*list);
  while (answer.length < 1 && !device.atEnd()) {
    DMDeviceIDRange item = device.next();
    std::string_view wanted = std::string_view(*list).substr(static_cast<std::size_t>(item.location),
                                                             static_cast<std::size_t>(item.length));
    ItemWalk offered(*values);
    while (answer.length < 1 && !offered.atEnd()) {
      const std::ptrdiff_t position = offered.position;
      const std::ptrdiff_t count = offered.count;
      DMDeviceIDRange candidate = offered.next();
      const auto from = static_cast<std::size_t>(candidate.location);
      const auto to = from + static_cast<std::size_t>(candidate.length);
      std::size_t found = firstKeyPresent
                              ? findIgnoringCase(*values, wanted, from, to)
                              : (hasPrefixIgnoringCase(std::string_view(*values).substr(from, to - from), wanted) &&
                                         !wanted.empty()
                                     ? from
                                     : std::string_view::npos);
      if (found == std::string_view::npos) continue;
      if (firstKeyPresent) {
        answer = {position, count};
      } else {
        answer = {static_cast<std::ptrdiff_t>(found), static_cast<std::ptrdiff_t>(wanted.size())};
        if (answer.length != count) answer.length = 0;
      }
    }
  }
  return answer;
}

bool ParseDeviceStatusCFString(const std::optional<std::string>& deviceID, std::optional<std::string>* model,
                               std::optional<std::string>* manufacturer, std::optional<std::string>* description) {
  if (model) *model = std::nullopt;
  if (manufacturer) *manufacturer = std::nullopt;
  if (description) *description = std::nullopt;
  if (!deviceID) return false;
  bool all = true;
  auto take = [&](std::optional<std::string>* out, const char* key, const char* secondKey) {
    if (!out) return;
    *out = DeviceIDCreateValueList(deviceID, std::string(key), std::string(secondKey));
    all = all && out->has_value();
  };
  take(model, "MDL:", "MODEL:");
  take(manufacturer, "MFG:", "MANUFACTURER:");
  take(description, "DES:", "DESCRIPTION:");
  return all;
}

extern "C" int ParseDeviceStatusString(const char* deviceID, char** model, char** manufacturer,
                                       char** description) {
  char** outs[] = {model, manufacturer, description};
  for (char** out : outs)
    if (out) *out = nullptr;
  if (!deviceID) return 0;
  for (std::string_view piece : split(deviceID, ';')) {
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = piece.substr(0, colon);
    std::string_view value = piece.substr(colon + 1);
    auto contains = [&](const char* text) { return key.find(text) != std::string_view::npos; };
    char** target = nullptr;
    if (manufacturer && !*manufacturer && (contains("MFG") || contains("MANUFACTURER"))) target = manufacturer;
    else if (model && !*model && (contains("MDL") || contains("MODEL"))) target = model;
    else if (description && !*description && (contains("MODEL") || contains("DES"))) target = description;
    if (!target) continue;
    *target = copyOf(value);
    if (!*target) {
      for (char** out : outs) {
        if (out) {
          std::free(*out);
          *out = nullptr;
        }
      }
      return 0;
    }
  }
  return 1;
}

extern "C" bool CheckBiDiChannelExists(const char* deviceID, int channel) {
  if (!deviceID) return false;
  const auto wanted = static_cast<std::uint32_t>(static_cast<unsigned>(channel) & 0xffffu);
  for (std::string_view piece : split(deviceID, ';')) {
    std::size_t start = piece.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    piece.remove_prefix(start);
    if (piece.substr(0, 3) != "BD:") continue;
    for (std::string_view item : split(piece.substr(3), ',')) {
      std::size_t i = 0;
      while (i < item.size() && (item[i] == ' ' || (item[i] >= '\t' && item[i] <= '\r'))) ++i;
      if (i == item.size() || item[i] < '0' || item[i] > '9') continue;  // no number
      std::uint64_t number = 0;
      for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(item[i] - '0');
        if (number > 65535) break;
      }
      if (number <= 65535 && number == wanted) return true;
    }
    return false;
  }
  return false;
}
