// Dictionary values through value maps and allowed sets.
#include "scanhandler/SHDictionaryAdditions.h"

#include "foundation/property_list.h"

using foundation::Dictionary;
using foundation::Value;

// The result points into the map and is good only while the map lives unchanged. With equal keys
// the first entry wins.
const Value* SHValueMapLookUp(const SHValueMap& map, const Value& v) {
  // Null never matches, even if the map had a null key, so callers fall back to their default.
  if (v.isNull()) return nullptr;
  for (const auto& [from, to] : map)
    if (from == v) return &to;
  return nullptr;
}

bool SHValueSetContains(const SHValueSet& set, const Value& v) {
  if (v.isNull()) return false;
  for (const Value& member : set)
    if (member == v) return true;
  return false;
}

// When two entries share a target, both are kept and the first wins: a to 1 and b to 1 become a
// map that finds a for 1.
SHValueMap SHValueMapInverse(const SHValueMap& map) {
  SHValueMap inverse;
  inverse.reserve(map.size());
  for (const auto& [from, to] : map) inverse.emplace_back(to, from);
  return inverse;
}

Value objectForKey(const Dictionary& dictionary, std::string_view key, const Value& defaultValue,
                   const SHValueMap& map) {
  // The default is returned as it is, not sent through the map, so it must already be one of the
  // results. The setters below treat theirs differently.
  const Value* mapped = SHValueMapLookUp(map, dictionary.get(key));
  return mapped ? *mapped : defaultValue;
}

std::int64_t integerForKey(const Dictionary& dictionary, std::string_view key, std::int64_t defaultValue,
                           const SHValueMap& map) {
  return objectForKey(dictionary, key, Value(defaultValue), map).integerValue();
}

Value objectForKey(const Dictionary& dictionary, std::string_view key, const Value& defaultValue,
                   const SHValueSet& allowedObjects) {
  const Value& v = dictionary.get(key);
  return SHValueSetContains(allowedObjects, v) ? v : defaultValue;
}

void setObject(Dictionary& dictionary, const Value& value, std::string_view key, const Value& defaultValue,
               const SHValueMap& map) {
  const Value* mapped = SHValueMapLookUp(map, value);
  // The default is looked up as well, so it is given in the same terms as the value, not as the
  // stored form.
  if (!mapped) mapped = SHValueMapLookUp(map, defaultValue);
  // With neither in the map, an entry already at the key stays.
  if (mapped) dictionary.set(std::string(key), *mapped);
}

void setInteger(Dictionary& dictionary, std::int64_t value, std::string_view key, std::int64_t defaultValue,
                const SHValueMap& map) {
  setObject(dictionary, Value(value), key, Value(defaultValue), map);
}

void setObject(Dictionary& dictionary, const Value& value, std::string_view key, const Value& defaultValue,
               const SHValueSet& allowedObjects) {
  // The default is not checked against the set.
  const Value& stored = SHValueSetContains(allowedObjects, value) ? value : defaultValue;
  // A null default stores nothing and does not remove an earlier entry.
  if (!stored.isNull()) dictionary.set(std::string(key), stored);
}

std::optional<Dictionary> sd_dictionaryFromStringRepresentation(std::string_view text, foundation::Error* error) {
  auto value = foundation::readPropertyList(text, error);
  if (!value) return std::nullopt;
  // A well-formed list can still have an array or a text at its root. The reader reports no error
  // for that, so one is made here.
  if (!value->isDictionary()) {
    foundation::setError(error, foundation::Error(foundation::kCocoaErrorDomain,
                                                  foundation::kPropertyListReadCorruptError,
                                                  Dictionary{{foundation::kLocalizedDescriptionKey,
                                                              "The property list holds no dictionary."}}));
    return std::nullopt;
  }
  return *value->dictionary();
}

std::optional<std::string> sd_stringRepresentationReturningError(const Dictionary& dictionary,
                                                                 foundation::Error* error) {
  return foundation::writeXMLPropertyListString(Value(dictionary), error);
}
