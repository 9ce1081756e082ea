// NSDictionary(Additions) and NSMutableDictionary(Additions) of the request
// settings: reading and writing dictionary values through value maps and
// allowed sets, and dictionaries as XML property-list text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"

// A map between values (texts to numbers and back); entries are found by
// value equality, numbers by their value whatever their type.
using SHValueMap = std::vector<std::pair<foundation::Value, foundation::Value>>;
// A set of allowed values.
using SHValueSet = std::vector<foundation::Value>;

// The map's value for v, or null when the map has none.
const foundation::Value* SHValueMapLookUp(const SHValueMap& map, const foundation::Value& v);
bool SHValueSetContains(const SHValueSet& set, const foundation::Value& v);
// The exact inverse of a map.
SHValueMap SHValueMapInverse(const SHValueMap& map);

// The map's value for the dictionary's value at the key, or the default.
foundation::Value objectForKey(const foundation::Dictionary& dictionary, std::string_view key,
                               const foundation::Value& defaultValue, const SHValueMap& map);
std::int64_t integerForKey(const foundation::Dictionary& dictionary, std::string_view key, std::int64_t defaultValue,
                           const SHValueMap& map);
// The dictionary's value at the key when the set holds it, else the default.
foundation::Value objectForKey(const foundation::Dictionary& dictionary, std::string_view key,
                               const foundation::Value& defaultValue, const SHValueSet& allowedObjects);

// Stores the map's value for value, else the map's value for the default;
// nothing when neither is in the map.
void setObject(foundation::Dictionary& dictionary, const foundation::Value& value, std::string_view key,
               const foundation::Value& defaultValue, const SHValueMap& map);
void setInteger(foundation::Dictionary& dictionary, std::int64_t value, std::string_view key,
                std::int64_t defaultValue, const SHValueMap& map);
// Stores the value when the set holds it, else the default (nothing for a
// null default).
void setObject(foundation::Dictionary& dictionary, const foundation::Value& value, std::string_view key,
               const foundation::Value& defaultValue, const SHValueSet& allowedObjects);

// The text's UTF-8 bytes read as a property list holding a dictionary; the
// parse error goes to the out-parameter.
std::optional<foundation::Dictionary> sd_dictionaryFromStringRepresentation(std::string_view text,
                                                                            foundation::Error* error = nullptr);
// The dictionary as XML property-list text.
std::optional<std::string> sd_stringRepresentationReturningError(const foundation::Dictionary& dictionary,
                                                                 foundation::Error* error = nullptr);
