// String additions over foundation's escaping, property lists and UUIDs.
#include "lumiro/pages/StringAdditions.h"

#include "foundation/percent_escape.h"
#include "foundation/property_list.h"
#include "foundation/string_table.h"
#include "foundation/strings.h"

// Wraps foundation's text conversions so that failure comes back as an empty optional. Writing
// produces XML only, while reading accepts further formats.
std::optional<std::string> sd_stringByAddingPercentEscapesUsingEncoding(std::string_view text,
                                                                        std::string_view extraCharacters) {
  return foundation::addPercentEscapes(text, extraCharacters);
}

std::optional<std::string> sd_stringBySerializingData(const foundation::Value& object) {
  if (object.isNull()) return std::nullopt;
  return foundation::writeXMLPropertyListString(object);
}

std::optional<foundation::Value> sd_deserializedData(std::string_view text) {
  // Every property-list format: XML and binary, then the old-style text form.
  if (auto value = foundation::readPropertyList(text)) return value;
  // Reached only when the first reader refuses the text; if this one fails too, its empty result
  // is the answer.
  return foundation::parseOldStylePropertyList(text);
}

std::optional<std::string> sd_UUIDString() {
  std::string uuid = foundation::newUUIDString();
  // An empty string counts as failure, so a caller given a value never holds an empty identifier.
  if (uuid.empty()) return std::nullopt;
  return uuid;
}
