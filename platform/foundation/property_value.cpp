// Property values and property dictionaries.
#include "foundation/property_value.h"

#include "foundation/key_value.h"

namespace foundation {

// Reads a tagged variant back as the types callers ask for, and renders it as text. Each typed
// reader asks the variant for one alternative and gives an empty result for another kind, so a
// mismatch does not throw. The loose readings first check for a property-list value and otherwise
// return the caller's fallback. description() passes an empty string to describe(), which appends
// to it and calls itself for dictionary entries, its top flag telling the outermost value from a
// nested one.
PropertyDictionary::PropertyDictionary(std::initializer_list<std::pair<std::string, PropertyValue>> entries) {
  reserve(entries.size());
  for (const auto& [k, v] : entries) set(k, v);
}

PropertyDictionary::PropertyDictionary(const Dictionary& dictionary) {
  reserve(dictionary.size());
  // Each Value converts on its way into set(), so a null entry is passed on as nil.
  for (auto [k, v] : dictionary) set(k, v);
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

// The reference points into this value when it holds a property-list value, so it must not outlive
// it or a later assignment.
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

namespace {

// In the form of Value's descriptions, with objects and geometry described
// by their own texts.
void describe(const PropertyValue& v, int indent, bool top, std::string& out) {
  // kind() is the variant's index, so each case may dereference its own accessor without a check.
  switch (v.kind()) {
    case PropertyValue::Kind::Nil: out += top ? "(null)" : "<null>"; return;
    case PropertyValue::Kind::Value:
      if (top) out += v.value()->description();
      else detail::appendNestedDescription(*v.value(), indent, out);
      return;
    case PropertyValue::Kind::Object: {
      // A description of several lines (an error's, say) is indented as
      // deep as the entry that holds it.
      std::string text = v.object()->description();
      // Four spaces a level: at indent 2 every line after the first starts with 8 spaces.
      std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
      for (char c : text) {
        out += c;
        if (c == '\n') out += pad;
      }
      return;
    }
    case PropertyValue::Kind::Objects: {
      out += "(";
      bool first = true;
      for (auto& o : *v.objects()) {
        out += first ? "" : ", ";
        // An array may hold null pointers, so (x, null) gives "(x, (null))".
        out += o ? o->description() : "(null)";
        first = false;
      }
      out += ")";
      return;
    }
    case PropertyValue::Kind::Point: out += toString(*v.point()); return;
    case PropertyValue::Kind::Size: out += toString(*v.size()); return;
    case PropertyValue::Kind::Rect: out += toString(*v.rect()); return;
    case PropertyValue::Kind::Dictionary:
      // Entries are described with top false, so a nil entry reads "<null>", not "(null)".
      detail::appendDictionaryDescription(*v.dictionary(), indent, out,
                                          [](const PropertyValue& item, int depth, std::string& o) {
                                            describe(item, depth, false, o);
                                          });
      return;
  }
}

}  // namespace

std::string PropertyValue::description() const {
  std::string out;
  describe(*this, 0, true, out);
  return out;
}

const PropertyValue& PropertyValue::nil() {
  static const PropertyValue n;
  return n;
}

}  // namespace foundation
