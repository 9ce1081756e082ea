// Property lists: XML (on libxml2) and binary (our own codec) forms of Value,
// read and written in memory and as files. Malformed input is an error, never
// a silent default; files are written atomically.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/property_value.h"
#include "foundation/value.h"

namespace foundation {

enum class PropertyListFormat { XML, Binary };

// Reads a property list in either format (told apart by the "bplist00" magic).
// Null values cannot be stored in property lists. On failure returns nullopt
// and fills *error (kCocoaErrorDomain, kPropertyListReadCorruptError) with a
// description of what is wrong and where.
std::optional<Value> readPropertyList(std::string_view bytes, Error* error = nullptr,
                                      PropertyListFormat* formatOut = nullptr);
std::optional<Value> readPropertyList(const Data& bytes, Error* error = nullptr,
                                      PropertyListFormat* formatOut = nullptr);

// Writes the value; fails (kPropertyListWriteInvalidError) for values a
// property list cannot hold (null anywhere in the tree).
std::optional<Data> writePropertyList(const Value& value, PropertyListFormat format, Error* error = nullptr);
// The XML form as UTF-8 text.
std::optional<std::string> writeXMLPropertyListString(const Value& value, Error* error = nullptr);

// The property-list form of property values, for what leaves the process
// (distributed notifications, files): property-list values as they are,
// property dictionaries entry by entry. Objects (errors among them),
// geometry and nil have none: nullopt, and *error (kCocoaErrorDomain,
// kPropertyListWriteInvalidError) names the first such value by its path
// ("root.DMServiceInfoKey") and says what it is.
std::optional<Value> propertyListValue(const PropertyValue& value, Error* error = nullptr);
std::optional<Dictionary> propertyListDictionary(const PropertyDictionary& dictionary, Error* error = nullptr);

// Files. Writing goes to a temporary file in the same folder, then renames it
// over the target, so readers see the old or the new file, never a part.
std::optional<Value> readPropertyListFile(const std::string& path, Error* error = nullptr,
                                          PropertyListFormat* formatOut = nullptr);
bool writePropertyListFile(const std::string& path, const Value& value,
                           PropertyListFormat format = PropertyListFormat::XML, Error* error = nullptr);

// Writes bytes to path atomically (temporary file, fsync, rename); the mode
// applies to a newly made file; an existing file keeps its mode. Without
// replaceExisting an existing path is never replaced (kFileWriteFileExistsError),
// even when another process creates it meanwhile.
bool writeFileAtomically(const std::string& path, const void* bytes, std::size_t size, Error* error = nullptr,
                         unsigned mode = 0644, bool replaceExisting = true);
// Whole-file read; nullopt (and an error of kCocoaErrorDomain) on failure.
std::optional<Data> readFileContents(const std::string& path, Error* error = nullptr);

}  // namespace foundation
