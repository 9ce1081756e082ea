// Object specifiers: their wire form and their evaluation.
#include "scripting/object_specifier.h"

#include "foundation/strings.h"
#include "scripting/script_command.h"
#include "scripting/scripting_registry.h"

namespace scripting {

using foundation::Dictionary;
using foundation::Error;
using foundation::PropertyValue;
using foundation::Value;

namespace {

// Translates object specifiers to and from dictionaries of four-character codes, and finds what
// they name among the program's objects. A specifier is a chain that leads through its containers
// to the application, so writing, reading and evaluating all recurse along it. The
// ScriptingDefinition links the two sides: keys and implementation classes in memory, codes on the
// wire. Evaluation resolves the outermost container first and works inwards, reading elements by
// key and comparing unique IDs. Failures set the Error and give an empty result, which each caller
// passes on without replacing the error.
constexpr std::uint32_t kFormUniqueID = foundation::fourCharCode("ID  ");
constexpr std::uint32_t kFormEvery = foundation::fourCharCode("all ");
constexpr std::uint32_t kFormProperty = foundation::fourCharCode("prop");
// The same code as the form, but it goes under "want", where other forms put the code of the
// element class.
constexpr std::uint32_t kPropertyClass = foundation::fourCharCode("prop");

// The text completes the sentence, as in "The object specifier is no dictionary." Callers in
// fromWire() write "return malformed(...), std::nullopt", where the comma drops the false and
// returns nothing.
bool malformed(Error* error, const std::string& text) {
  foundation::setError(error, scriptError(kScriptMalformedRequestError, "The object specifier " + text));
  return false;
}

std::string quoted(const std::string& code) { return "'" + code + "'"; }

}  // namespace

// A null container stands for the application. Containers are shared and const, so several
// specifiers may hang on one without copying it.
ObjectSpecifier ObjectSpecifier::uniqueID(std::string containerClass, std::shared_ptr<const ObjectSpecifier> container,
                                          std::string key, Value uniqueID) {
  ObjectSpecifier s;
  s.form_ = Form::UniqueID;
  s.containerClass_ = std::move(containerClass);
  s.container_ = std::move(container);
  s.key_ = std::move(key);
  s.uniqueID_ = std::move(uniqueID);
  return s;
}

ObjectSpecifier ObjectSpecifier::every(std::string containerClass, std::shared_ptr<const ObjectSpecifier> container,
                                       std::string key) {
  // The ID stays a null Value, so operator== can compare this field whatever the form.
  ObjectSpecifier s = uniqueID(std::move(containerClass), std::move(container), std::move(key), Value());
  s.form_ = Form::Every;
  return s;
}

ObjectSpecifier ObjectSpecifier::property(std::string containerClass, std::shared_ptr<const ObjectSpecifier> container,
                                          std::string key) {
  ObjectSpecifier s = uniqueID(std::move(containerClass), std::move(container), std::move(key), Value());
  s.form_ = Form::Property;
  return s;
}

bool ObjectSpecifier::operator==(const ObjectSpecifier& o) const {
  // The class name counts even without a container. fromWire() fills in the application's
  // implementation class there, so a specifier built in code must do the same to equal its own
  // round trip.
  if (form_ != o.form_ || containerClass_ != o.containerClass_ || key_ != o.key_ || !(uniqueID_ == o.uniqueID_))
    return false;
  // Without a container on one side, the two are equal only if the other has none either.
  // Otherwise the containers are compared by content, link by link, not by pointer.
  if (!container_ || !o.container_) return !container_ && !o.container_;
  return *container_ == *o.container_;
}

std::string ObjectSpecifier::description() const {
  // Built from the outside in: the key "title" in a property specifier whose container is the
  // property "document" gives "title of document of application".
  std::string of = container_ ? container_->description() : "application";
  switch (form_) {
    case Form::UniqueID: return key_ + " id " + uniqueID_.description() + " of " + of;
    case Form::Every: return "every " + key_ + " of " + of;
    case Form::Property: return key_ + " of " + of;
  }
  return {};
}

// ---- wire form

Value specifierToWire(const ObjectSpecifier& s, const ScriptingDefinition& definition, Error* error) {
  // Without a container the application's class is used, whatever containerClass() says.
  const ClassDescription* container = s.containerSpecifier()
                                          ? definition.classForImplementation(s.containerClass())
                                          : &definition.applicationClass();
  if (!container) {
    malformed(error, "names the class " + s.containerClass() + ", which scripts do not know.");
    return {};
  }
  Dictionary wire;
  if (s.form() == ObjectSpecifier::Form::Property) {
    const PropertyDescription* p = container->propertyWithKey(s.key());
    if (!p) {
      malformed(error, "names the key " + s.key() + ", which class " + container->name + " does not offer.");
      return {};
    }
    wire.set("want", static_cast<std::int64_t>(kPropertyClass));
    wire.set("form", static_cast<std::int64_t>(kFormProperty));
    // A property is selected by its code, so "seld" holds a number here and not an ID.
    wire.set("seld", static_cast<std::int64_t>(p->code));
  } else {
    const ElementDescription* e = container->elementWithKey(s.key());
    // Two lookups, from key to element description and from there to its class; if either fails,
    // the key cannot be written.
    const ClassDescription* elementClass = e ? definition.classNamed(e->className) : nullptr;
    if (!elementClass) {
      malformed(error, "names the key " + s.key() + ", which class " + container->name + " has no elements at.");
      return {};
    }
    // The wire carries the class of the elements and not their key; fromWire() finds the key again
    // through elementOfClass().
    wire.set("want", static_cast<std::int64_t>(elementClass->code));
    if (s.form() == ObjectSpecifier::Form::Every) {
      wire.set("form", static_cast<std::int64_t>(kFormEvery));
    } else {
      wire.set("form", static_cast<std::int64_t>(kFormUniqueID));
      wire.set("seld", s.uniqueIDValue());
    }
  }
  if (s.containerSpecifier()) {
    Value from = specifierToWire(*s.containerSpecifier(), definition, error);
    // Null is the sign of failure, as a written specifier is always a dictionary. The inner call
    // has already set the error.
    if (from.isNull()) return {};
    wire.set("from", std::move(from));
  }
  return Value(std::move(wire));
}

namespace {

// Reads the containers by recursion. classOut, which may be null, receives the class of the named
// elements, or null for a property, so that the caller one level further in can look up its own
// key or code in it.
std::optional<ObjectSpecifier> fromWire(const Value& wire, const ScriptingDefinition& definition, int depth,
                                        const ClassDescription** classOut, Error* error) {
  const Dictionary* d = wire.dictionary();
  if (!d) return malformed(error, "is no dictionary."), std::nullopt;
  // Stops the recursion on input of any depth. The specifier itself has depth 0, so with a maximum
  // of 8 it may have eight containers; a ninth, at depth 9, is refused.
  if (depth > kMaxSpecifierDepth) return malformed(error, "nests too deep."), std::nullopt;
  auto codeOf = [&](const char* key) -> std::optional<std::uint32_t> {
    auto v = d->get(key).integer();
    // Without the range check the cast would drop the upper bits: 0x100000000 would turn into code
    // 0.
    if (!v || *v < 0 || *v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  };
  auto want = codeOf("want");
  auto form = codeOf("form");
  if (!want || !form) return malformed(error, "has no class or form."), std::nullopt;

  std::shared_ptr<const ObjectSpecifier> container;
  // Stays the application's class unless "from" is present; then the recursive call overwrites it.
  const ClassDescription* containerClass = &definition.applicationClass();
  const Value& from = d->get("from");
  if (!from.isNull()) {
    auto c = fromWire(from, definition, depth + 1, &containerClass, error);
    if (!c) return std::nullopt;
    // Only a unique ID names one object that can contain others. "every" and property specifiers
    // are refused, the latter also having no class, which the code below would dereference.
    if (c->form() != ObjectSpecifier::Form::UniqueID || !containerClass)
      return malformed(error, "is contained in something that is no single object."), std::nullopt;
    container = std::make_shared<ObjectSpecifier>(std::move(*c));
  }
  std::string containerName = container ? containerClass->implementation : definition.applicationClass().implementation;

  if (*form == kFormProperty) {
    auto code = codeOf("seld");
    // A missing or unusable "seld" takes the same path as an unknown code. Here "want" only has to
    // be a valid code; its value is not compared.
    const PropertyDescription* p = code ? containerClass->propertyWithCode(*code) : nullptr;
    if (!p)
      return malformed(error, "names a property that class " + containerClass->name + " does not have."), std::nullopt;
    if (classOut) *classOut = nullptr;
    return ObjectSpecifier::property(containerName, container, p->key);
  }
  const ClassDescription* wanted = definition.classWithCode(*want);
  // The class must exist and also be one that this container holds as elements.
  const ElementDescription* e = wanted ? containerClass->elementOfClass(wanted->name) : nullptr;
  if (!e)
    return malformed(error, "asks class " + containerClass->name + " for elements of class " +
                                quoted(foundation::fourCharCodeString(*want)) + ", which it does not have."),
           std::nullopt;
  if (classOut) *classOut = wanted;
  if (*form == kFormEvery) return ObjectSpecifier::every(containerName, container, e->key);
  if (*form != kFormUniqueID) return malformed(error, "has a form scripts cannot use here."), std::nullopt;
  const Value& id = d->get("seld");
  // Null and every other type are refused, so a specifier read with this form holds a string or an
  // integer.
  if (!id.isString() && !id.isInteger()) return malformed(error, "has no unique ID."), std::nullopt;
  return ObjectSpecifier::uniqueID(containerName, container, e->key, id);
}

}  // namespace

// Starts at depth 0 and has no use for the class.
std::optional<ObjectSpecifier> specifierFromWire(const Value& wire, const ScriptingDefinition& definition, Error* error) {
  return fromWire(wire, definition, 0, nullptr, error);
}

// ---- evaluation

namespace {

// An object together with the definition's class for it. The object is kept alive; cls points into
// the definition, which must outlive this.
struct Found {
  std::shared_ptr<foundation::Object> object;
  const ClassDescription* cls = nullptr;
};

// Declared ahead because containerOf() and evaluateObject() call each other.
std::optional<Found> evaluateObject(const ObjectSpecifier& s, const ScriptingDefinition& definition,
                                    const std::shared_ptr<foundation::Object>& application, int depth, Error* error);

// The container of a specifier: the application or the object it names.
std::optional<Found> containerOf(const ObjectSpecifier& s, const ScriptingDefinition& definition,
                                 const std::shared_ptr<foundation::Object>& application, int depth, Error* error) {
  if (!s.containerSpecifier()) {
    // Each chain that gets this far ends here, so with a null application no specifier can be
    // evaluated. The fuzz target relies on that.
    if (!application) return foundation::setError(error, scriptError(kScriptNoSuchObjectError, "There is no application object.")),
                             std::nullopt;
    return Found{application, &definition.applicationClass()};
  }
  // Counts one level per container, as fromWire() does. A container that is not of the unique ID
  // form fails in there.
  return evaluateObject(*s.containerSpecifier(), definition, application, depth + 1, error);
}

std::optional<foundation::ObjectArray> elementsOf(const Found& container, const ObjectSpecifier& s,
                                                  const ClassDescription** elementClass,
                                                  const ScriptingDefinition& definition, Error* error) {
  const ElementDescription* e = container.cls->elementWithKey(s.key());
  *elementClass = e ? definition.classNamed(e->className) : nullptr;
  if (!*elementClass) {
    foundation::setError(error, scriptError(kScriptNoSuchObjectError,
                                            "Class " + container.cls->name + " has no elements at " + s.key() + "."));
    return std::nullopt;
  }
  PropertyValue v = valueForKey(*container.object, container.cls->implementation, s.key());
  // Returned as a copy, since the pointer leads into v, which ends with this method.
  if (const foundation::ObjectArray* objects = v.objects()) return *objects;
  // A nil value counts as an empty list, so "every" succeeds with no objects; a value of another
  // type is an error.
  if (v.isNil()) return foundation::ObjectArray{};
  foundation::setError(error, scriptError(kScriptEventFailedError, "The " + (*elementClass)->pluralName + " cannot be read."));
  return std::nullopt;
}

std::optional<Found> evaluateObject(const ObjectSpecifier& s, const ScriptingDefinition& definition,
                                    const std::shared_ptr<foundation::Object>& application, int depth, Error* error) {
  // Checked again because a specifier built in code has never passed through fromWire().
  if (depth > kMaxSpecifierDepth) return foundation::setError(error, scriptError(kScriptMalformedRequestError, "The object specifier nests too deep.")),
                                         std::nullopt;
  if (s.form() != ObjectSpecifier::Form::UniqueID)
    return foundation::setError(error, scriptError(kScriptNoSuchObjectError, "The specifier names no single object.")),
           std::nullopt;
  // The container comes first: for id 7 among the "children" of id 3 in "items", object 3 is found
  // from the application, then its children are searched for 7.
  auto container = containerOf(s, definition, application, depth, error);
  if (!container) return std::nullopt;
  const ClassDescription* elementClass = nullptr;
  auto elements = elementsOf(*container, s, &elementClass, definition, error);
  if (!elements) return std::nullopt;
  const PropertyDescription* idProperty = elementClass->uniqueIDProperty();
  // A class without a unique ID property matches nothing and ends in the error below.
  if (idProperty) {
    for (const auto& object : *elements) {
      if (!object) continue;
      // A linear search, in which the first match wins. The ID is read from each object afresh, so
      // changes in the program show at once.
      if (valueForKey(*object, elementClass->implementation, idProperty->key).toValue() == s.uniqueIDValue())
        return Found{object, elementClass};
    }
  }
  foundation::setError(error, scriptError(kScriptNoSuchObjectError, "Can't get " + elementClass->name + " id " +
                                                                        s.uniqueIDValue().description() + "."));
  return std::nullopt;
}

}  // namespace

std::optional<Evaluated> evaluateSpecifier(const ObjectSpecifier& s, const ScriptingDefinition& definition,
                                           const std::shared_ptr<foundation::Object>& application, Error* error) {
  switch (s.form()) {
    case ObjectSpecifier::Form::UniqueID: {
      auto found = evaluateObject(s, definition, application, 0, error);
      if (!found) return std::nullopt;
      return Evaluated{PropertyValue(found->object), found->cls, nullptr};
    }
    case ObjectSpecifier::Form::Every: {
      auto container = containerOf(s, definition, application, 0, error);
      if (!container) return std::nullopt;
      const ClassDescription* elementClass = nullptr;
      auto elements = elementsOf(*container, s, &elementClass, definition, error);
      if (!elements) return std::nullopt;
      // The array may be empty; that is a result and not an error.
      return Evaluated{PropertyValue(std::move(*elements)), elementClass, nullptr};
    }
    case ObjectSpecifier::Form::Property: {
      auto container = containerOf(s, definition, application, 0, error);
      if (!container) return std::nullopt;
      const PropertyDescription* p = container->cls->propertyWithKey(s.key());
      if (!p) {
        foundation::setError(error, scriptError(kScriptNoSuchObjectError,
                                                "Class " + container->cls->name + " has no property " + s.key() + "."));
        return std::nullopt;
      }
      // A nil property value is still a result. The description goes along so that the caller
      // knows the property's declared type.
      return Evaluated{valueForKey(*container->object, container->cls->implementation, p->key), nullptr, p};
    }
  }
  // Reached only if form() holds a value outside the enumeration.
  return std::nullopt;
}

}  // namespace scripting
