// The deep copy of a dictionary as a property list.
#include "lumiro/pages/DictionaryAdditions.h"

namespace {
bool isPropertyList(const foundation::Value& value) {
  if (value.isNull()) return false;
  if (auto* array = value.array())
    for (const auto& item : *array)
      if (!isPropertyList(item)) return false;
  if (auto* dictionary = value.dictionary())
    for (auto [key, item] : *dictionary)
      if (!isPropertyList(item)) return false;
  return true;
}
}  // namespace

std::optional<foundation::Dictionary> deepMutableCopy(const foundation::Dictionary& dictionary) {
  for (auto [key, item] : dictionary)
    if (!isPropertyList(item)) return std::nullopt;
  // Our values are copied with all they hold, so the copy shares nothing.
  return dictionary;
}
