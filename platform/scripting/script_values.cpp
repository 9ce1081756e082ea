// Converting values by the definition's types.
#include "scripting/script_values.h"

#include "foundation/four_char_code.h"
#include "scripting/object_specifier.h"
#include "scripting/script_command.h"

namespace scripting {

using foundation::Dictionary;
using foundation::Error;
using foundation::PropertyValue;
using foundation::Value;

namespace {

// Records nest at most this deep.
constexpr int kMaxValueDepth = 8;

// Callers write "return wrongType(error, type), std::nullopt": the comma discards this bool and
// the function returns an empty optional, so the error is set and the conversion fails in one
// statement.
bool wrongType(Error* error, const TypeDescription& type) {
  foundation::setError(error, scriptError(kScriptWrongTypeError, "A value is not of the type " + type.description() + "."));
  return false;
}

// Walks the wire value and its declared type together. Names are tried in a fixed order: basic
// types, then enumerations, record types and classes of the definition. The order hides nothing,
// because load() refuses a definition in which two of these share a name. depth starts at 0 and
// grows by one for each list item or record field. The first part that fails ends the whole
// conversion.
std::optional<PropertyValue> fromWire(const Value& wire, const TypeDescription& type, const ScriptingDefinition& d,
                                      const std::shared_ptr<foundation::Object>& application, int depth, Error* error) {
  // Depths 0 to 8 pass and 9 is refused. This bounds the recursion for a record type with a
  // property of its own type, where the sender decides how far the value nests.
  if (depth > kMaxValueDepth) return wrongType(error, type), std::nullopt;
  if (type.list) {
    const foundation::Array* items = wire.array();
    if (!items) return wrongType(error, type), std::nullopt;
    TypeDescription one{type.name, false};
    foundation::Array values;
    foundation::ObjectArray objects;
    // Settled by the type and not by the items, so an empty list of a class still comes out as an
    // object array.
    bool ofObjects = d.classNamed(type.name) != nullptr;
    for (const Value& item : *items) {
      auto v = fromWire(item, one, d, application, depth + 1, error);
      if (!v) return std::nullopt;
      if (ofObjects) objects.push_back(v->object());
      else values.push_back(v->toValue());
    }
    return ofObjects ? PropertyValue(std::move(objects)) : PropertyValue(Value(std::move(values)));
  }
  const std::string& t = type.name;
  // Passed on whole: nothing inside is converted or compared with the definition, and the depth
  // limit does not look into it.
  if (t == "any" || t == "specifier") return wire.isNull() ? std::nullopt : std::optional<PropertyValue>(wire);
  if (t == "text" || t == "file") return wire.isString() ? std::optional<PropertyValue>(wire) : (wrongType(error, type), std::nullopt);
  if (t == "integer") return wire.isInteger() ? std::optional<PropertyValue>(wire) : (wrongType(error, type), std::nullopt);
  // An integer is accepted for both names and stays one: 3 sent for a "real" reaches the handler
  // as the integer 3.
  if (t == "real" || t == "number")
    return wire.isInteger() || wire.isReal() ? std::optional<PropertyValue>(wire) : (wrongType(error, type), std::nullopt);
  if (t == "boolean") return wire.isBoolean() ? std::optional<PropertyValue>(wire) : (wrongType(error, type), std::nullopt);
  if (d.enumerationNamed(t)) {
    // Any code passes: what the program does not know, it leaves alone.
    auto code = wire.integer();
    // A code is 32 bits wide, so 0 to 4294967295 is accepted; -1 and 4294967296 are of the wrong
    // type.
    if (!code || *code < 0 || *code > 0xFFFFFFFFll) return wrongType(error, type), std::nullopt;
    return PropertyValue(wire);
  }
  if (const RecordTypeDescription* record = d.recordTypeNamed(t)) {
    const Dictionary* fields = wire.dictionary();
    if (!fields) return wrongType(error, type), std::nullopt;
    Dictionary keyed;
    for (const auto& [code, value] : *fields) {
      auto c = foundation::fourCharCodeFromString(code);
      // A code that cannot be parsed and a code the record type lacks both leave p null, and the
      // field is skipped. A field the type does know must convert, or the whole record fails.
      const PropertyDescription* p = c ? record->propertyWithCode(*c) : nullptr;
      if (!p) continue;
      auto v = fromWire(value, p->type, d, application, depth + 1, error);
      if (!v) return std::nullopt;
      keyed.set(p->key, v->toValue());
    }
    return PropertyValue(Value(std::move(keyed)));
  }
  if (const ClassDescription* cls = d.classNamed(t)) {
    // Reading and evaluating the specifier are both handed error, so their failures return
    // directly; calling wrongType here would replace the more exact cause.
    auto specifier = specifierFromWire(wire, d, error);
    if (!specifier) return std::nullopt;
    auto evaluated = evaluateSpecifier(*specifier, d, application, error);
    if (!evaluated) return std::nullopt;
    // Compares addresses, not names: cls points into the class list of d. The second test turns
    // away a specifier that evaluates to something other than a single object.
    if (evaluated->objectClass != cls || !evaluated->value.isObject()) return wrongType(error, type), std::nullopt;
    return evaluated->value;
  }
  return wrongType(error, type), std::nullopt;
}

// The way back is less strict than fromWire: a plain value that does not fit its declared type
// goes out unchanged instead of failing. A null type means nothing was declared. Keep the two
// empty results apart: std::nullopt is a failure, while a Value holding null is a successful nil.
std::optional<Value> toWire(const PropertyValue& value, const TypeDescription* type, const ScriptingDefinition& d,
                            int depth, Error* error) {
  if (depth > kMaxValueDepth) {
    foundation::setError(error, scriptError(kScriptEventFailedError, "The result nests too deep."));
    return std::nullopt;
  }
  switch (value.kind()) {
    case PropertyValue::Kind::Nil: return Value();
    case PropertyValue::Kind::Object: {
      // An object goes out by its specifier alone. One that is not a ScriptableObject and one that
      // returns no specifier end in the same error.
      auto* scriptable = dynamic_cast<const ScriptableObject*>(value.object().get());
      auto specifier = scriptable ? scriptable->objectSpecifier() : std::nullopt;
      if (!specifier) {
        foundation::setError(error, scriptError(kScriptEventFailedError, "The result cannot be named to scripts."));
        return std::nullopt;
      }
      Value wire = specifierToWire(*specifier, d, error);
      // Null here means that the specifier could not be written. Returned as a Value it would look
      // like a successful nil.
      if (wire.isNull()) return std::nullopt;
      return wire;
    }
    case PropertyValue::Kind::Objects: {
      foundation::Array items;
      for (const auto& object : *value.objects()) {
        // No type is passed because the items are objects, which are written by their specifiers
        // whatever was declared. One that cannot be named fails the whole list.
        auto item = toWire(PropertyValue(object), nullptr, d, depth + 1, error);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      return Value(std::move(items));
    }
    case PropertyValue::Kind::Value: break;
    default:
      foundation::setError(error, scriptError(kScriptEventFailedError, "The result is of a kind scripts cannot take."));
      return std::nullopt;
  }
  const Value& v = *value.value();
  if (!type) return v;
  if (type->list) {
    const foundation::Array* items = v.array();
    // A single value under a list type is not wrapped: 5 for "list of integer" goes out as 5.
    if (!items) return v;
    TypeDescription one{type->name, false};
    foundation::Array out;
    for (const Value& item : *items) {
      auto w = toWire(PropertyValue(item), &one, d, depth + 1, error);
      if (!w) return std::nullopt;
      // Null items are left out, so positions can shift: 1, null, 3 goes out as 1, 3.
      if (!w->isNull()) out.push_back(std::move(*w));
    }
    return Value(std::move(out));
  }
  if (const RecordTypeDescription* record = d.recordTypeNamed(type->name)) {
    const Dictionary* fields = v.dictionary();
    if (!fields) return v;
    Dictionary coded;
    for (const auto& [key, field] : *fields) {
      const PropertyDescription* p = record->propertyWithKey(key);
      if (!p) continue;
      auto w = toWire(PropertyValue(field), &p->type, d, depth + 1, error);
      if (!w) return std::nullopt;
      // A field whose value is null is left out of the record, so the receiver finds no entry for
      // its code.
      if (!w->isNull()) coded.set(foundation::fourCharCodeString(p->code), std::move(*w));
    }
    return Value(std::move(coded));
  }
  return v;
}

}  // namespace

std::optional<PropertyValue> valueFromWire(const Value& wire, const TypeDescription& type,
                                           const ScriptingDefinition& definition,
                                           const std::shared_ptr<foundation::Object>& application, Error* error) {
  return fromWire(wire, type, definition, application, 0, error);
}

std::optional<Value> valueToWire(const PropertyValue& value, const TypeDescription* type,
                                 const ScriptingDefinition& definition, Error* error) {
  return toWire(value, type, definition, 0, error);
}

}  // namespace scripting
