// Keyed archives: object graphs written as a property list (binary by
// default) and read back, for the documents, caches and values the programs
// keep. Objects are stored once each, by the name their class registered
// (class_registry.h), however often they are referenced, so shared and
// cyclic references come back as they were. The reader makes only classes
// it is allowed to, and refuses malformed archives with an error, never with
// a crash.
//
//   auto data = foundation::KeyedArchiver::archivedData(page, &error);
//   auto copy = foundation::KeyedUnarchiver::unarchivedObjectOfClass<Page>(
//       *data, {"Page", "Bounds", "Ratio"}, &error);
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/coder.h"
#include "foundation/property_list.h"

namespace foundation {

// The key under which archivedData and unarchivedObject keep the root object.
inline constexpr const char* kKeyedArchiveRootObjectKey = "root";

class KeyedArchiver final : public Coder {
 public:
  KeyedArchiver();
  ~KeyedArchiver() override;

  // The archive of one root object (or any property value), nullopt with the
  // error when something in it cannot be archived.
  static std::optional<Data> archivedData(const PropertyValue& root, Error* error = nullptr,
                                          PropertyListFormat format = PropertyListFormat::Binary);

  bool allowsKeyedCoding() const override { return true; }
  // Binary unless told otherwise; both read back alike.
  void setOutputFormat(PropertyListFormat format) { format_ = format; }

  // Values encoded on the archiver itself are the archive's top-level keys;
  // values an object encodes in encodeWithCoder are that object's keys. A
  // key encoded twice keeps the last value. Objects must derive from Coding
  // and be registered; anything else fails the archive.
  void encodeObject(const PropertyValue& value, std::string_view key) override;
  void encodeBool(bool value, std::string_view key) override;
  void encodeInt32(std::int32_t value, std::string_view key) override;
  void encodeInt64(std::int64_t value, std::string_view key) override;
  void encodeDouble(double value, std::string_view key) override;
  void encodePoint(Point value, std::string_view key) override;
  void encodeSize(Size value, std::string_view key) override;
  void encodeRect(const Rect& value, std::string_view key) override;

  // Ends encoding and answers the archive; nullopt with the first failure.
  // Later encodes are ignored.
  std::optional<Data> encodedData(Error* error = nullptr);

  // Deeper object graphs than this fail (default 100), so that every archive
  // written can also be read with the default limits.
  void setMaxDepth(std::size_t depth) { maxDepth_ = depth; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  PropertyListFormat format_ = PropertyListFormat::Binary;
  std::size_t maxDepth_;
};

class KeyedUnarchiver final : public Coder {
 public:
  // Reads the archive; a malformed one leaves the unarchiver failed (see
  // error()). Objects are made only of the classes named in allowedClasses
  // or derived from one of them; property-list values, geometry, arrays of
  // objects and dictionaries need no permission.
  KeyedUnarchiver(std::string_view archive, std::vector<std::string> allowedClasses);
  KeyedUnarchiver(const Data& archive, std::vector<std::string> allowedClasses);
  ~KeyedUnarchiver() override;

  // The root object of an archive made by archivedData; nil with the error
  // when the archive is malformed or holds what it may not.
  static PropertyValue unarchivedObject(const Data& archive, std::vector<std::string> allowedClasses,
                                        Error* error = nullptr);
  // The same, when the root is a T; nullptr with an error when it is another
  // class (nil roots give nullptr without error).
  template <class T>
  static std::shared_ptr<T> unarchivedObjectOfClass(const Data& archive, std::vector<std::string> allowedClasses,
                                                    Error* error = nullptr);

  bool allowsKeyedCoding() const override { return true; }

  // Inside initWithCoder these read the object's keys; otherwise the
  // archive's top-level keys.
  bool containsValueForKey(std::string_view key) const override;
  PropertyValue decodeObject(std::string_view key) override;
  bool decodeBool(std::string_view key) override;
  std::int32_t decodeInt32(std::string_view key) override;
  std::int64_t decodeInt64(std::string_view key) override;
  double decodeDouble(std::string_view key) override;
  Point decodePoint(std::string_view key) override;
  Size decodeSize(std::string_view key) override;
  Rect decodeRect(std::string_view key) override;
  bool isStillDecoding(const Object& object) const override;

  // Limits against hostile archives: values nested deeper than maxDepth
  // (default 100, objects and containers alike) and archives of more than
  // maxObjects objects (default 1 048 576) fail.
  void setMaxDepth(std::size_t depth) { maxDepth_ = depth; }
  void setMaxObjects(std::size_t count);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::size_t maxDepth_;
};

template <class T>
std::shared_ptr<T> KeyedUnarchiver::unarchivedObjectOfClass(const Data& archive,
                                                            std::vector<std::string> allowedClasses, Error* error) {
  Error failure;
  PropertyValue root = unarchivedObject(archive, std::move(allowedClasses), &failure);
  if (root.isNil()) {
    if (!failure.domain().empty()) setError(error, std::move(failure));
    return nullptr;
  }
  if (auto typed = root.objectAs<T>()) return typed;
  setError(error, Error(kCocoaErrorDomain, kCoderReadCorruptError,
                        {{kLocalizedDescriptionKey, "The archive's root object is not of the expected class"}}));
  return nullptr;
}

}  // namespace foundation
