// The operations a coder does not support fail it with an error naming the
// operation, so an object written for keyed coding meets a sequential coder
// (or the reverse) with a clear failure instead of a silent nothing.
#include "foundation/coder.h"

#include <string>

namespace foundation {

Coding::~Coding() = default;
Coder::~Coder() = default;

void Coder::failWithError(Error error) {
  if (!failure_) failure_ = std::move(error);
}

void Coder::fail(std::int64_t code, std::string description) {
  failWithError(Error(kCocoaErrorDomain, code, {{kLocalizedDescriptionKey, std::move(description)}}));
}

void Coder::failNotKeyed(std::string_view operation) {
  fail(kCoderInvalidValueError, "This coder does not support keyed coding (" + std::string(operation) + ")");
}

void Coder::failNotSequential(std::string_view operation) {
  fail(kCoderInvalidValueError, "This coder does not support sequential coding (" + std::string(operation) + ")");
}

void Coder::encodeValueOfObjCType(char, const void*) { failNotSequential("encodeValueOfObjCType"); }
void Coder::encodeBytes(const void*, std::size_t) { failNotSequential("encodeBytes"); }
void Coder::decodeValueOfObjCType(char, void*) { failNotSequential("decodeValueOfObjCType"); }
const void* Coder::decodeBytesWithReturnedLength(std::size_t* length) {
  failNotSequential("decodeBytesWithReturnedLength");
  if (length) *length = 0;
  return nullptr;
}

void Coder::encodeObject(const PropertyValue&, std::string_view) { failNotKeyed("encodeObject"); }
void Coder::encodeBool(bool, std::string_view) { failNotKeyed("encodeBool"); }
void Coder::encodeInt32(std::int32_t, std::string_view) { failNotKeyed("encodeInt32"); }
void Coder::encodeInt64(std::int64_t, std::string_view) { failNotKeyed("encodeInt64"); }
void Coder::encodeDouble(double, std::string_view) { failNotKeyed("encodeDouble"); }
void Coder::encodePoint(Point, std::string_view) { failNotKeyed("encodePoint"); }
void Coder::encodeSize(Size, std::string_view) { failNotKeyed("encodeSize"); }
void Coder::encodeRect(const Rect&, std::string_view) { failNotKeyed("encodeRect"); }

bool Coder::containsValueForKey(std::string_view) const { return false; }

PropertyValue Coder::decodeObject(std::string_view) {
  failNotKeyed("decodeObject");
  return {};
}

Value Coder::decodePropertyList(std::string_view key) {
  PropertyValue value = decodeObject(key);
  if (value.isNil()) return Value();
  if (auto* v = value.value()) return *v;
  fail(kCoderReadCorruptError, "The value for key \"" + std::string(key) + "\" is no property-list value");
  return Value();
}

bool Coder::decodeBool(std::string_view) {
  failNotKeyed("decodeBool");
  return false;
}
std::int32_t Coder::decodeInt32(std::string_view) {
  failNotKeyed("decodeInt32");
  return 0;
}
std::int64_t Coder::decodeInt64(std::string_view) {
  failNotKeyed("decodeInt64");
  return 0;
}
double Coder::decodeDouble(std::string_view) {
  failNotKeyed("decodeDouble");
  return 0;
}
Point Coder::decodePoint(std::string_view) {
  failNotKeyed("decodePoint");
  return {};
}
Size Coder::decodeSize(std::string_view) {
  failNotKeyed("decodeSize");
  return {};
}
bool Coder::isStillDecoding(const Object&) const { return false; }

Rect Coder::decodeRect(std::string_view) {
  failNotKeyed("decodeRect");
  return {};
}

}  // namespace foundation
