// The layout of a keyed archive, shared by the archiver and the unarchiver.
//
// An archive is one property-list dictionary:
//   "$archiver": "QXKeyedArchive"   the format mark
//   "$version":  1                  readers refuse later versions
//   "$top":      { key: slot, ... } the top-level keys
//   "$objects":  [ entry, ... ]     every object once, referenced by index
// An entry is { "$class": <registered class name>, "$values": { key: slot } }.
// A slot (what a key holds) is a plain boolean, integer, real, string, data
// or date, or a one-key dictionary whose key says what it holds:
//   {"$nil": true}            nothing
//   {"$ref": n}               the object of entry n
//   {"$array": [slot]}        a property-list array (slots of property-list values)
//   {"$dict": {key: slot}}    a property-list dictionary
//   {"$objects": [slot]}      an array of objects ($ref or $nil slots)
//   {"$props": {key: slot}}   a dictionary of property values (any slot)
//   {"$point": [x, y]}, {"$size": [w, h]}, {"$rect": [x, y, w, h]}   reals
// So a plain dictionary never stands for itself, and a reader tells every
// slot apart by its single key.
#pragma once

#include <cstddef>

namespace foundation::detail::archive {

inline constexpr const char* kArchiverKey = "$archiver";
inline constexpr const char* kArchiverName = "QXKeyedArchive";
inline constexpr const char* kVersionKey = "$version";
inline constexpr int kVersion = 1;
inline constexpr const char* kTopKey = "$top";
inline constexpr const char* kObjectsKey = "$objects";
inline constexpr const char* kClassKey = "$class";
inline constexpr const char* kValuesKey = "$values";

inline constexpr const char* kNil = "$nil";
inline constexpr const char* kRef = "$ref";
inline constexpr const char* kArray = "$array";
inline constexpr const char* kDict = "$dict";
inline constexpr const char* kObjectArray = "$objects";
inline constexpr const char* kProps = "$props";
inline constexpr const char* kPoint = "$point";
inline constexpr const char* kSize = "$size";
inline constexpr const char* kRect = "$rect";

// Default limits. A container or object in a slot nests two property-list
// levels deep, and the XML reader stops at about 256: so 100 levels of ours
// stay readable in both formats.
inline constexpr std::size_t kDefaultMaxDepth = 100;
inline constexpr std::size_t kDefaultMaxObjects = std::size_t(1) << 20;

}  // namespace foundation::detail::archive
