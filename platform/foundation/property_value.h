// The value of an observable property, as key-value coding reads and writes
// it and change notices carry it: nothing, a property-list value, an object,
// an array of objects, a boxed point, size or rectangle, or a dictionary of
// such values (for maps that hold objects or geometry, which a property-list
// dictionary cannot).
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/value.h"

namespace foundation {

class Object;
class PropertyValue;
using ObjectArray = std::vector<std::shared_ptr<Object>>;

// An ordered string-keyed map of property values (same rules as Dictionary).
// A property-list dictionary converts to one entry by entry, so that
// functions taking user information accept either.
class PropertyDictionary : public detail::OrderedMap<PropertyValue> {
 public:
  PropertyDictionary() = default;
  PropertyDictionary(std::initializer_list<std::pair<std::string, PropertyValue>> entries);
  PropertyDictionary(const Dictionary& dictionary);

  // The value or nil when absent.
  const PropertyValue& get(std::string_view key) const;
};

namespace detail {
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsObjectVector : std::false_type {};
template <class T>
struct IsObjectVector<std::vector<std::shared_ptr<T>>> : std::bool_constant<std::derived_from<T, Object>> {};

// What the Value constructors accept, less raw pointers (which would read as
// booleans) other than C strings.
template <class T>
concept ValueConvertible =
    std::is_constructible_v<Value, T> && !std::same_as<std::decay_t<T>, PropertyValue> &&
    !std::same_as<std::decay_t<T>, Value> &&
    !IsSharedPtr<std::decay_t<T>>::value &&
    (!std::is_pointer_v<std::decay_t<T>> || std::same_as<std::decay_t<T>, const char*> ||
     std::same_as<std::decay_t<T>, char*>);
}  // namespace detail

class PropertyValue {
 public:
  enum class Kind { Nil, Value, Object, Objects, Point, Size, Rect, Dictionary };

  PropertyValue() = default;
  PropertyValue(std::nullptr_t) {}
  // A null Value is nil.
  PropertyValue(foundation::Value v) {
    if (!v.isNull()) v_ = std::move(v);
  }
  template <class T>
    requires detail::ValueConvertible<T>
  PropertyValue(T&& v) : PropertyValue(foundation::Value(std::forward<T>(v))) {}
  // Objects held as const (errors, for one) are held as they are; whoever
  // reads them back keeps them unchanged.
  template <class T>
    requires std::derived_from<T, Object>
  PropertyValue(std::shared_ptr<T> object) {
    if (object) v_ = std::const_pointer_cast<Object>(std::shared_ptr<const Object>(std::move(object)));
  }
  PropertyValue(ObjectArray objects) : v_(std::move(objects)) {}
  template <class T>
    requires(detail::IsObjectVector<std::vector<std::shared_ptr<T>>>::value && !std::same_as<T, Object>)
  PropertyValue(const std::vector<std::shared_ptr<T>>& objects) : v_(ObjectArray(objects.begin(), objects.end())) {}
  PropertyValue(foundation::Point p) : v_(p) {}
  PropertyValue(foundation::Size s) : v_(s) {}
  PropertyValue(foundation::Rect r) : v_(r) {}
  PropertyValue(PropertyDictionary d) : v_(std::move(d)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNil() const { return kind() == Kind::Nil; }
  bool isValue() const { return kind() == Kind::Value; }
  bool isObject() const { return kind() == Kind::Object; }
  bool isObjects() const { return kind() == Kind::Objects; }

  // Typed access: nullptr / nothing when the value is of another kind.
  const foundation::Value* value() const { return std::get_if<foundation::Value>(&v_); }
  // The string of a property-list string value.
  const std::string* string() const {
    auto* v = value();
    return v ? v->string() : nullptr;
  }
  std::shared_ptr<Object> object() const;
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::dynamic_pointer_cast<T>(object());
  }
  const ObjectArray* objects() const { return std::get_if<ObjectArray>(&v_); }
  std::optional<foundation::Point> point() const;
  std::optional<foundation::Size> size() const;
  std::optional<foundation::Rect> rect() const;
  const PropertyDictionary* dictionary() const { return std::get_if<PropertyDictionary>(&v_); }

  // The property-list value, or null for every other kind.
  const foundation::Value& toValue() const;
  // Loose readings of a property-list value (see Value); fallback otherwise.
  bool boolValue(bool fallback = false) const;
  std::int64_t integerValue(std::int64_t fallback = 0) const;
  double doubleValue(double fallback = 0) const;
  std::string stringValue(std::string_view fallback = {}) const;

  // The value converted to T, as key-value coding hands a value to a typed
  // setter: numbers and strings read loosely, geometry and objects by kind
  // (objects of another class give nullptr), anything else T's default.
  template <class T>
  T as() const;

  // Objects compare by identity, everything else by contents.
  bool operator==(const PropertyValue& other) const;

  std::string description() const;

  static const PropertyValue& nil();

 private:
  std::variant<std::monostate, foundation::Value, std::shared_ptr<Object>, ObjectArray, foundation::Point,
               foundation::Size, foundation::Rect, PropertyDictionary>
      v_;
};

// A property value of whatever a getter returns (also scoped enumerations,
// as integers, and vectors of pointers to objects of a subclass).
template <class R>
PropertyValue makePropertyValue(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (std::is_enum_v<D>) {
    return PropertyValue(static_cast<std::int64_t>(r));
  } else if constexpr (detail::IsObjectVector<D>::value) {
    return PropertyValue(ObjectArray(r.begin(), r.end()));
  } else {
    return PropertyValue(std::forward<R>(r));
  }
}

inline const PropertyValue& PropertyDictionary::get(std::string_view key) const {
  const PropertyValue* v = find(key);
  return v ? *v : PropertyValue::nil();
}

template <class T>
T PropertyValue::as() const {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::same_as<D, PropertyValue>) {
    return *this;
  } else if constexpr (std::same_as<D, foundation::Value>) {
    return toValue();
  } else if constexpr (std::same_as<D, bool>) {
    return boolValue();
  } else if constexpr (std::is_enum_v<D>) {
    return static_cast<D>(integerValue());
  } else if constexpr (std::is_integral_v<D> && std::is_unsigned_v<D> && sizeof(D) == 8) {
    // Keeps unsigned values above INT64_MAX.
    if (auto* v = value(); v && v->isInteger() && v->unsignedInteger()) return static_cast<D>(*v->unsignedInteger());
    return static_cast<D>(integerValue());
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<D>(integerValue());
  } else if constexpr (std::is_floating_point_v<D>) {
    return static_cast<D>(doubleValue());
  } else if constexpr (std::same_as<D, std::string>) {
    return stringValue();
  } else if constexpr (std::same_as<D, foundation::Point>) {
    return point().value_or(D{});
  } else if constexpr (std::same_as<D, foundation::Size>) {
    return size().value_or(D{});
  } else if constexpr (std::same_as<D, foundation::Rect>) {
    return rect().value_or(D{});
  } else if constexpr (std::same_as<D, foundation::Dictionary>) {
    auto* d = toValue().dictionary();
    return d ? *d : D{};
  } else if constexpr (std::same_as<D, foundation::Array>) {
    auto* a = toValue().array();
    return a ? *a : D{};
  } else if constexpr (std::same_as<D, foundation::Date>) {
    auto* d = toValue().date();
    return d ? *d : D{};
  } else if constexpr (std::same_as<D, foundation::Data>) {
    auto* d = toValue().data();
    return d ? *d : D{};
  } else if constexpr (std::same_as<D, PropertyDictionary>) {
    auto* d = dictionary();
    return d ? *d : D{};
  } else if constexpr (detail::IsSharedPtr<D>::value) {
    return std::dynamic_pointer_cast<typename D::element_type>(object());
  } else if constexpr (detail::IsObjectVector<D>::value) {
    D out;
    if (auto* list = objects())
      for (auto& o : *list)
        if (auto typed = std::dynamic_pointer_cast<typename D::value_type::element_type>(o)) out.push_back(typed);
    return out;
  } else {
    static_assert(sizeof(D) == 0, "no conversion of a property value to this type");
  }
}

}  // namespace foundation
