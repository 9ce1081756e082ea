// What the property-list codecs share inside the foundation library: the two
// format readers and writers behind property_list.h, and their error helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation::detail {

// "bplist00": the first bytes of every binary property list.
inline constexpr std::string_view kBinaryPropertyListMagic = "bplist00";

std::optional<Value> readXMLPropertyList(std::string_view bytes, Error* error);
std::optional<std::string> writeXMLPropertyList(const Value& value, Error* error);

std::optional<Value> readBinaryPropertyList(std::string_view bytes, Error* error);
std::optional<Data> writeBinaryPropertyList(const Value& value, Error* error);

// kCocoaErrorDomain / kPropertyListReadCorruptError with the description.
Error propertyListReadError(std::string description);
// kCocoaErrorDomain / kPropertyListWriteInvalidError with the description.
Error propertyListWriteError(std::string description);

// Checks what every format refuses: null anywhere and text that is not
// UTF-8 (strings and dictionary keys). The error names the offending value
// by its path in the tree ("root.items[2]").
bool checkWritable(const Value& value, Error* error);

// Exact equality for tests and fuzz targets: same types (an integer is not a
// real), NaN equals NaN, and with `ordered` dictionaries must also keep the
// same key order.
bool identicalPropertyLists(const Value& a, const Value& b, bool ordered);

}  // namespace foundation::detail
