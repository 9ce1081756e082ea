// NSString(Additions): percent escaping with an extra character set,
// property-list text (how bookmarks travel between the programs) and new
// UUID strings. Texts are UTF-8, the only encoding the programs use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/value.h"

// The text with every byte of a character outside RFC 2396's reserved and
// unreserved sets written as "%XX" (upper-case hex), "%" and space always
// included, and every character of extraCharacters escaped as well. Nothing
// when the text or the extra set is not UTF-8.
std::optional<std::string> sd_stringByAddingPercentEscapesUsingEncoding(std::string_view text,
                                                                        std::string_view extraCharacters);
// The object as XML property-list text; nothing for null or for an object a
// property list cannot hold.
std::optional<std::string> sd_stringBySerializingData(const foundation::Value& object);
// The text read as a property list of either format; nothing when it is none.
std::optional<foundation::Value> sd_deserializedData(std::string_view text);
// A new random UUID, upper-case 8-4-4-4-12; nothing when none can be made.
std::optional<std::string> sd_UUIDString();
