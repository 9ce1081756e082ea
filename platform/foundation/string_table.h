// String tables (".strings" files): key-value text in the old-style property
// list syntax ("key" = "value"; with C comments), in UTF-8 or UTF-16 with a
// byte-order mark, or as an XML or binary property list holding a dictionary.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation {

// Parses a whole string table. Values are strings; a lone "key"; entry maps
// the key to itself. Malformed text is an error naming the line.
std::optional<Dictionary> parseStringTable(std::string_view bytes, Error* error = nullptr);

// Parses text in the old-style property-list syntax: quoted or bare strings,
// ( arrays ), { dictionaries; }, <hex data>. Top-level "k = v;" entries
// without braces read as a dictionary, as string tables are written.
std::optional<Value> parseOldStylePropertyList(std::string_view text, Error* error = nullptr);

// A text as string tables write it: in double quotes, with quotes,
// backslashes and line ends escaped.
std::string quotedStringsFileText(std::string_view text);

}  // namespace foundation
