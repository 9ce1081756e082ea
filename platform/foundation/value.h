// The property-list value: null, boolean, integer, real, string, data, date,
// array or dictionary. Every Part's dictionaries, presets, task files and user
// defaults are made of these. Dictionaries keep their insertion order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/date.h"
#include "foundation/detail/ordered_map.h"

namespace foundation {

using Data = std::vector<std::uint8_t>;
class Value;
using Array = std::vector<Value>;

// An ordered string-keyed map of property-list values: lookups, insertions
// and removals take constant time on average, and iteration follows the
// order of insertion, so written output is deterministic.
class Dictionary : public detail::OrderedMap<Value> {
 public:
  Dictionary() = default;
  Dictionary(std::initializer_list<std::pair<std::string, Value>> entries);

  // The value or a shared null value when absent.
  const Value& get(std::string_view key) const;
  // Adds or replaces every entry of other.
  void merge(const Dictionary& other);
};

class Value {
 public:
  enum class Type { Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  // Values above INT64_MAX keep their value as unsigned integers.
  Value(unsigned long long i) {
    if (i <= static_cast<unsigned long long>(INT64_MAX)) v_ = static_cast<std::int64_t>(i);
    else v_ = static_cast<std::uint64_t>(i);
  }
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(foundation::Data d) : v_(std::move(d)) {}
  Value(foundation::Date d) : v_(d) {}
  Value(foundation::Array a) : v_(std::move(a)) {}
  Value(foundation::Dictionary d) : v_(std::move(d)) {}

  Type type() const {
    // The alternatives in the order of Type, then the unsigned integers
    // above INT64_MAX, which are integers too.
    return v_.index() == kUnsignedIndex ? Type::Integer : static_cast<Type>(v_.index());
  }
  bool isNull() const { return type() == Type::Null; }
  bool isBoolean() const { return type() == Type::Boolean; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isBoolean() || isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Typed access: nullptr when the value is of another type.
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const foundation::Data* data() const { return std::get_if<foundation::Data>(&v_); }
  const foundation::Date* date() const { return std::get_if<foundation::Date>(&v_); }
  const foundation::Array* array() const { return std::get_if<foundation::Array>(&v_); }
  foundation::Array* array() { return std::get_if<foundation::Array>(&v_); }
  const foundation::Dictionary* dictionary() const { return std::get_if<foundation::Dictionary>(&v_); }
  foundation::Dictionary* dictionary() { return std::get_if<foundation::Dictionary>(&v_); }
  std::optional<bool> boolean() const;        // only for Boolean
  // Only for Integer, and only when the value fits a signed 64-bit integer
  // (not for an unsigned one above INT64_MAX).
  std::optional<std::int64_t> integer() const;
  // Only for Integer values from 0 to UINT64_MAX.
  std::optional<std::uint64_t> unsignedInteger() const;
  std::optional<double> real() const;          // only for Real

  // Loose readings in the manner of number and string objects: numbers convert
  // between each other (an unsigned integer above INT64_MAX reads as
  // INT64_MAX); strings are read as numbers ("12", "3.5", "YES"); anything
  // else gives the fallback.
  bool boolValue(bool fallback = false) const;
  std::int64_t integerValue(std::int64_t fallback = 0) const;
  double doubleValue(double fallback = 0) const;
  // The string itself, or the fallback for non-strings.
  std::string stringValue(std::string_view fallback = {}) const;

  // The value or a shared null value when this is no dictionary or has no key.
  const Value& operator[](std::string_view key) const;
  // Element i or null when out of range or no array.
  const Value& at(std::size_t i) const;

  // Text as a description shows it: strings bare at the top level, containers
  // in the old-style property-list form.
  std::string description() const;

  // Numbers compare by value across Boolean/Integer/Real; dictionaries
  // compare regardless of order; everything else by type and contents.
  bool operator==(const Value& other) const;

  static const Value& null();

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, foundation::Data, foundation::Date,
               foundation::Array, foundation::Dictionary, std::uint64_t>
      v_;
  static constexpr std::size_t kUnsignedIndex = 9;
};

inline const Value& Dictionary::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : Value::null();
}

// Text of a type for messages ("dictionary", "string", ...).
const char* typeName(Value::Type type);

namespace detail {
// Pieces of descriptions for containers of other values: a value nested
// `indent` levels deep (strings quoted where needed), and a key.
void appendNestedDescription(const Value& v, int indent, std::string& out);
std::string descriptionKey(const std::string& key);

// A dictionary nested `indent` levels deep, in the old-style form; each
// value is described by describeItem(value, indent + 1, out).
template <class Map, class DescribeItem>
void appendDictionaryDescription(const Map& map, int indent, std::string& out, DescribeItem describeItem) {
  std::string inner(static_cast<std::size_t>(indent + 1) * 4, ' ');
  out += "{\n";
  for (auto [key, item] : map) {
    out += inner + descriptionKey(key) + " = ";
    describeItem(item, indent + 1, out);
    out += ";\n";
  }
  out += std::string(static_cast<std::size_t>(indent) * 4, ' ') + "}";
}
}  // namespace detail

}  // namespace foundation
