// Property values and property dictionaries.
#include "foundation/property_value.h"

#include "foundation/key_value.h"

namespace foundation {

PropertyDictionary::PropertyDictionary(std::initializer_list<std::pair<std::string, PropertyValue>> entries) {
  for (auto& [k, v] : entries) set(k, v);
}

std::vector<std::string> PropertyDictionary::keys() const {
  std::vector<std::string> out;
  for (auto& e : entries_) out.push_back(e.first);
  return out;
}

const PropertyValue* PropertyDictionary::find(std::string_view key) const {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

const PropertyValue& PropertyDictionary::get(std::string_view key) const {
  auto* v = find(key);
  return v ? *v : PropertyValue::nil();
}

void PropertyDictionary::set(std::string key, PropertyValue value) {
  for (auto& e : entries_)
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  entries_.emplace_back(std::move(key), std::move(value));
}

bool PropertyDictionary::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  return false;
}

bool PropertyDictionary::operator==(const PropertyDictionary& other) const {
  if (size() != other.size()) return false;
  for (auto& [k, v] : entries_) {
    auto* o = other.find(k);
    if (!o || !(*o == v)) return false;
  }
  return true;
}

std::shared_ptr<Object> PropertyValue::object() const {
  auto* o = std::get_if<std::shared_ptr<Object>>(&v_);
  return o ? *o : nullptr;
}

std::optional<Point> PropertyValue::point() const {
  if (auto* p = std::get_if<Point>(&v_)) return *p;
  return std::nullopt;
}

std::optional<Size> PropertyValue::size() const {
  if (auto* s = std::get_if<Size>(&v_)) return *s;
  return std::nullopt;
}

std::optional<Rect> PropertyValue::rect() const {
  if (auto* r = std::get_if<Rect>(&v_)) return *r;
  return std::nullopt;
}

const Value& PropertyValue::toValue() const {
  auto* v = value();
  return v ? *v : Value::null();
}

bool PropertyValue::boolValue(bool fallback) const { return isValue() ? value()->boolValue(fallback) : fallback; }
std::int64_t PropertyValue::integerValue(std::int64_t fallback) const {
  return isValue() ? value()->integerValue(fallback) : fallback;
}
double PropertyValue::doubleValue(double fallback) const {
  return isValue() ? value()->doubleValue(fallback) : fallback;
}
std::string PropertyValue::stringValue(std::string_view fallback) const {
  return isValue() ? value()->stringValue(fallback) : std::string(fallback);
}

bool PropertyValue::operator==(const PropertyValue& other) const { return v_ == other.v_; }

std::string PropertyValue::description() const {
  switch (kind()) {
    case Kind::Nil: return "(null)";
    case Kind::Value: return value()->description();
    case Kind::Object: return object()->description();
    case Kind::Objects: {
      std::string out = "(";
      bool first = true;
      for (auto& o : *objects()) {
        out += first ? "" : ", ";
        out += o ? o->description() : "(null)";
        first = false;
      }
      return out + ")";
    }
    case Kind::Point: return toString(*point());
    case Kind::Size: return toString(*size());
    case Kind::Rect: return toString(*rect());
    case Kind::Dictionary: {
      std::string out = "{";
      for (auto& [k, v] : *dictionary()) out += k + " = " + v.description() + "; ";
      return out + "}";
    }
  }
  return {};
}

const PropertyValue& PropertyValue::nil() {
  static const PropertyValue n;
  return n;
}

}  // namespace foundation
