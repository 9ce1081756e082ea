// Key-value coding: class descriptions, reading and writing properties by key
// and by key path.
#include <typeinfo>

#include "foundation/class_registry.h"
#include "foundation/key_value.h"
#include "foundation/strings.h"

namespace foundation {

// Answers reads and writes by key from class descriptions chained to their superclasses, searched
// from the object's own class upward, so the nearest declaration wins. A key found nowhere goes to
// the overridable undefined-key methods. Key paths are walked one key at a time, each value found
// being the source for the next key. Descriptions point to their superclass's description, so that
// one must outlive them, as the static root does.
const KeyValueClass& KeyValueClass::root() {
  static const KeyValueClass r;
  return r;
}

// A key declared again in the same class replaces its entry in place, so it keeps its position in
// keys().
void KeyValueClass::add(Property p) {
  for (auto& existing : properties_)
    if (existing.key == p.key) {
      existing = std::move(p);
      return;
    }
  properties_.push_back(std::move(p));
}

const KeyValueClass::Property* KeyValueClass::property(std::string_view key) const {
  for (const KeyValueClass* c = this; c; c = c->superclass_)
    for (auto& p : c->properties_)
      if (p.key == key) return &p;
  return nullptr;
}

// An overridden key keeps the superclass's position: a, b above and b, c here give a, b, c.
std::vector<std::string> KeyValueClass::keys() const {
  std::vector<std::string> out = superclass_ ? superclass_->keys() : std::vector<std::string>{};
  for (auto& p : properties_) {
    bool seen = false;
    for (auto& k : out) seen = seen || k == p.key;
    if (!seen) out.push_back(p.key);
  }
  return out;
}

// The search stops at the first declaration, so even an empty list hides the superclass's paths.
const std::vector<std::string>* KeyValueClass::keyPathsAffecting(std::string_view key) const {
  for (const KeyValueClass* c = this; c; c = c->superclass_)
    for (auto& [k, paths] : c->affecting_)
      if (k == key) return &paths;
  return nullptr;
}

// Manual marks add up along the chain: a subclass can't make an inherited manual key automatic
// again.
bool KeyValueClass::isManual(std::string_view key) const {
  for (const KeyValueClass* c = this; c; c = c->superclass_)
    for (auto& k : c->manual_)
      if (k == key) return true;
  return false;
}

std::string Object::description() const {
  // typeid of the dereferenced object gives its dynamic type, so subclasses show their own name.
  return format("<%@: %p>", demangledTypeName(typeid(*this)), static_cast<const void*>(this));
}

const KeyValueClass& Object::keyValueClass() const { return KeyValueClass::root(); }

PropertyValue Object::valueForKey(std::string_view key) const {
  if (auto* p = keyValueClass().property(key)) return p->get(*this);
  return valueForUndefinedKey(key);
}

bool Object::setValueForKey(const PropertyValue& value, std::string_view key) {
  // A known key without a setter is refused here and never reaches setValueForUndefinedKey.
  if (auto* p = keyValueClass().property(key)) return p->set ? p->set(*this, value) : false;
  return setValueForUndefinedKey(value, key);
}

PropertyValue Object::valueForUndefinedKey(std::string_view) const { return {}; }
bool Object::setValueForUndefinedKey(const PropertyValue&, std::string_view) { return false; }
bool Object::setNilValueForKey(std::string_view) { return false; }

namespace {

// "a.b.c" gives "a" and "b.c". Both parts are views into the caller's text and must not outlive
// it.
std::pair<std::string_view, std::string_view> firstKey(std::string_view path) {
  auto dot = path.find('.');
  if (dot == std::string_view::npos) return {path, {}};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

// The value of one key of any property value.
PropertyValue valueOfKey(const PropertyValue& v, std::string_view key) {
  switch (v.kind()) {
    case PropertyValue::Kind::Object: return v.object()->valueForKey(key);
    case PropertyValue::Kind::Dictionary: return v.dictionary()->get(key);
    case PropertyValue::Kind::Value:
      if (auto* d = v.value()->dictionary()) return PropertyValue(d->get(key));
      return {};
    case PropertyValue::Kind::Objects: {
      // Each item's value: an array of objects when every value found is an
      // object, a property-list array (nil as null) when every one is a
      // property-list value, nil for a mixture.
      ObjectArray objects;
      Array values;
      bool allObjects = true, allValues = true;
      for (auto& item : *v.objects()) {
        // A null item counts as nil, which fits either kind of array.
        PropertyValue each = item ? item->valueForKey(key) : PropertyValue();
        allObjects = allObjects && (each.isObject() || each.isNil());
        allValues = allValues && (each.isValue() || each.isNil());
        // Both arrays are filled in step, because which one applies is known only after the last
        // item.
        objects.push_back(each.object());
        values.push_back(each.toValue());
      }
      // An empty array, or one yielding only nils, passes both tests; testing this first makes the
      // result a property-list array.
      if (allValues) return PropertyValue(Value(std::move(values)));
      if (allObjects) return PropertyValue(std::move(objects));
      return {};
    }
    default: return {};
  }
}

}  // namespace

PropertyValue valueForKeyPath(const PropertyValue& value, std::string_view keyPath) {
  PropertyValue v = value;
  std::string_view rest = keyPath;
  // A nil ends the walk early, and the whole path then reads as nil. An empty path gives the value
  // itself.
  while (!rest.empty() && !v.isNil()) {
    auto [key, tail] = firstKey(rest);
    v = valueOfKey(v, key);
    rest = tail;
  }
  return rest.empty() ? v : PropertyValue();
}

PropertyValue Object::valueForKeyPath(std::string_view keyPath) const {
  auto [key, rest] = firstKey(keyPath);
  PropertyValue v = valueForKey(key);
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return rest.empty() ? v : foundation::valueForKeyPath(v, rest);
}

bool Object::setValueForKeyPath(const PropertyValue& value, std::string_view keyPath) {
  // Splits at the last dot: for "a.b.c" the target is read at "a.b" and "c" is written on it.
  auto dot = keyPath.rfind('.');
  if (dot == std::string_view::npos) return setValueForKey(value, keyPath);
  PropertyValue target = valueForKeyPath(keyPath.substr(0, dot));
  std::string_view last = keyPath.substr(dot + 1);
  if (auto o = target.object()) return o->setValueForKey(value, last);
  if (auto* list = target.objects()) {
    // An empty array counts as failure, since nothing was written.
    bool all = !list->empty();
    // The write stands before "&& all" so that one refusal doesn't keep later items from being
    // written. A null item makes the result false.
    for (auto& o : *list) all = (o && o->setValueForKey(value, last)) && all;
    return all;
  }
  return false;
}

PropertyDictionary Object::dictionaryWithValuesForKeys(const std::vector<std::string>& keys) const {
  PropertyDictionary out;
  for (auto& k : keys) out.set(k, valueForKey(k));
  return out;
}

bool Object::setValuesForKeysWithDictionary(const PropertyDictionary& keyedValues) {
  bool all = true;
  // As above, the write comes first, so every entry is tried; earlier writes stay in place when
  // one is refused.
  for (auto [k, v] : keyedValues) all = setValueForKey(v, k) && all;
  return all;
}

bool Object::automaticallyNotifiesObserversForKey(std::string_view key) const {
  return !keyValueClass().isManual(key);
}

std::vector<std::string> Object::keyPathsForValuesAffectingValueForKey(std::string_view key) const {
  auto* paths = keyValueClass().keyPathsAffecting(key);
  return paths ? *paths : std::vector<std::string>{};
}

}  // namespace foundation
