// Coders: what an object that archives itself writes to and reads back from.
// A keyed coder (KeyedArchiver, KeyedUnarchiver in keyed_archiver.h) stores
// values by key; a sequential (non-keyed) coder stores typed primitives one
// after the other, in a byte layout the object itself gives (wire
// encodings). Coder carries both sets of operations, and each coder
// implements the set it supports; an object asks allowsKeyedCoding() to
// choose. An operation of the other set fails the coder (failWithError).
//
// Sequential coding:
// - Type codes name the primitive at an address: 'c' an 8-bit, 's' a 16-bit
//   and 'i' a 32-bit integer; a coder may know others and ignores codes it
//   does not know.
// - A sequential coder that cannot go on (input ends, a length is out of
//   range) may throw a NamedException (exception.h); whoever started the
//   coding catches it. Keyed coders never throw.
// - Bytes handed out by decodeBytesWithReturnedLength stay valid until the
//   next read of the coder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/error.h"
#include "foundation/geometry.h"
#include "foundation/property_value.h"

namespace foundation {

// Codes of kCocoaErrorDomain for archives.
inline constexpr std::int64_t kCoderReadCorruptError = 4864;
inline constexpr std::int64_t kCoderValueNotFoundError = 4865;
inline constexpr std::int64_t kCoderInvalidValueError = 4866;

class Coder;

// An object that writes itself to a coder and reads itself back. Archivable
// classes derive from Object and Coding and register themselves
// (class_registry.h) so an unarchiver can make them by name. The unarchiver
// makes the object with its class's factory and then calls initWithCoder; a
// reference back to an object still being read answers that object, so
// cyclic graphs come back whole. A class whose instances must form a tree
// (values holding values) refuses such a reference: Coder::isStillDecoding
// tells, and a hostile archive then cannot build a cycle it was not made for.
class Coding {
 public:
  virtual ~Coding();
  virtual void encodeWithCoder(Coder& coder) const = 0;
  // Reads the object's state. False: the object decodes to nil (an archived
  // value that makes no valid object); the rest of the archive still reads.
  // To refuse the whole archive, call coder.failWithError first.
  virtual bool initWithCoder(Coder& coder) = 0;
};

class Coder {
 public:
  virtual ~Coder();

  virtual bool allowsKeyedCoding() const { return false; }

  // ---- Sequential writing and reading ----
  virtual void encodeValueOfObjCType(char type, const void* address);
  // The bytes, framed as the coder frames byte runs.
  virtual void encodeBytes(const void* bytes, std::size_t length);
  virtual void decodeValueOfObjCType(char type, void* address);
  // A byte run as encodeBytes framed it; nullptr for an empty run.
  virtual const void* decodeBytesWithReturnedLength(std::size_t* length);
  // The object writes itself.
  template <class T>
  void encodeObject(const T& object) {
    object.encodeWithCoder(*this);
  }
  template <class T>
  void encodeRootObject(const T& object) {
    encodeObject(object);
  }

  // ---- Keyed writing ----
  // An object (archived once however often it is met), a property-list value,
  // boxed geometry, an array of objects or a dictionary of property values.
  virtual void encodeObject(const PropertyValue& value, std::string_view key);
  virtual void encodeBool(bool value, std::string_view key);
  virtual void encodeInt32(std::int32_t value, std::string_view key);
  virtual void encodeInt64(std::int64_t value, std::string_view key);
  void encodeInteger(std::int64_t value, std::string_view key) { encodeInt64(value, key); }
  virtual void encodeDouble(double value, std::string_view key);
  virtual void encodePoint(Point value, std::string_view key);
  virtual void encodeSize(Size value, std::string_view key);
  virtual void encodeRect(const Rect& value, std::string_view key);

  // ---- Keyed reading ----
  // A key that is absent reads as nil, false, 0 or the zero geometry. A key
  // that holds a value of another type fails the coder and reads as the same.
  virtual bool containsValueForKey(std::string_view key) const;
  virtual PropertyValue decodeObject(std::string_view key);
  // The object at the key when it is a T; nil stays nil, anything else fails
  // the coder and gives nullptr.
  template <class T>
  std::shared_ptr<T> decodeObjectOfClass(std::string_view key);
  // The property-list value at the key (null when absent); any other kind
  // fails the coder.
  Value decodePropertyList(std::string_view key);
  virtual bool decodeBool(std::string_view key);
  // A number outside the 32-bit range fails the coder.
  virtual std::int32_t decodeInt32(std::string_view key);
  virtual std::int64_t decodeInt64(std::string_view key);
  std::int64_t decodeInteger(std::string_view key) { return decodeInt64(key); }
  virtual double decodeDouble(std::string_view key);
  virtual Point decodePoint(std::string_view key);
  virtual Size decodeSize(std::string_view key);
  virtual Rect decodeRect(std::string_view key);
  // True for an object whose initWithCoder has begun and not ended: what a
  // reference back up a cyclic graph gives.
  virtual bool isStillDecoding(const Object& object) const;

  // ---- Failure ----
  // Records why coding failed; the first failure is kept. A failed
  // unarchiver answers nil, false, 0 from then on, and its result is nil.
  void failWithError(Error error);
  // kCocoaErrorDomain / code with the description.
  void fail(std::int64_t code, std::string description);
  bool failed() const { return failure_.has_value(); }
  const Error* error() const { return failure_ ? &*failure_ : nullptr; }

 protected:
  Coder() = default;
  // The failure of an operation of the set the coder does not implement.
  void failNotKeyed(std::string_view operation);
  void failNotSequential(std::string_view operation);

 private:
  std::optional<Error> failure_;
};

template <class T>
std::shared_ptr<T> Coder::decodeObjectOfClass(std::string_view key) {
  PropertyValue value = decodeObject(key);
  if (value.isNil()) return nullptr;
  if (auto typed = value.objectAs<T>()) return typed;
  fail(kCoderReadCorruptError,
       "The value for key \"" + std::string(key) + "\" is " + value.description() + ", not an object of the expected class");
  return nullptr;
}

}  // namespace foundation
