// Reading a scripting definition and checking it against the program.
#include "scripting/scripting_definition.h"

#include <set>

#include "foundation/class_registry.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "scripting/scripting_registry.h"

namespace scripting {

using foundation::Dictionary;
using foundation::Error;
using foundation::Value;

namespace {

// Builds a ScriptingDefinition from a property list and answers lookups on it. load() reads the
// four lists through one Reader, which keeps the first error and lets reading run on with
// placeholders; if anything failed, it stops there. Type names are resolved after that, since a
// property may use a class or record type that comes later. The lookups are linear scans returning
// pointers into the definition's own vectors. checkImplementation() is a separate step against the
// registered classes, so a definition also loads where those classes do not exist.
const char* const kBasicTypes[] = {"text", "integer", "real", "number", "boolean", "file", "any", "specifier"};

// Returns false so that a bool function can return the call itself, and load() can write "return
// fail(...), nullptr". The text completes a sentence: "is no dictionary." is reported as "The
// scripting definition is no dictionary."
bool fail(Error* error, const std::string& text) {
  foundation::setError(error, Error(kScriptingErrorDomain, kScriptingDefinitionError,
                                    Dictionary{{foundation::kLocalizedDescriptionKey, "The scripting definition " + text}}));
  return false;
}

// Reads the entries of one list of the definition; each must be a dictionary.
class Reader {
 public:
  explicit Reader(Error* error) : error_(error) {}

  bool ok() const { return ok_; }
  // Only the first failure reaches error_. Later ones may be mere consequences, such as messages
  // built with a missing name, and would overwrite the cause.
  bool failWith(const std::string& text) {
    if (ok_) fail(error_, text);
    ok_ = false;
    return false;
  }

  // A missing key gives an empty list and no failure; a caller that needs entries must test for
  // that itself, as load() does for enumerators. The pointers refer to dictionaries inside d, so
  // they may be used only while d lives.
  std::vector<const Dictionary*> list(const Dictionary& d, const char* key, const std::string& where) {
    std::vector<const Dictionary*> out;
    const Value& v = d.get(key);
    if (v.isNull()) return out;
    const foundation::Array* a = v.array();
    if (!a) {
      failWith(where + " has a \"" + key + "\" that is no list.");
      return out;
    }
    for (const Value& item : *a) {
      if (!item.dictionary()) {
        failWith(where + " has an entry of \"" + key + "\" that is no dictionary.");
        return {};
      }
      out.push_back(item.dictionary());
    }
    return out;
  }

  // An empty string counts as missing. With required false, the caller gets an empty result
  // without a failure and can supply its own default, as load() does for the plural name.
  std::string text(const Dictionary& d, const char* key, const std::string& where, bool required = true) {
    const std::string* s = d.get(key).string();
    if (s && !s->empty()) return *s;
    if (required) failWith(where + " has no \"" + key + "\".");
    return {};
  }

  // The 0 returned after a failure is a placeholder. It does not leave load(), which drops
  // everything read once the Reader has failed.
  std::uint32_t code(const Dictionary& d, const std::string& where, const char* key = "Code") {
    const std::string* s = d.get(key).string();
    auto c = s ? foundation::fourCharCodeFromString(*s) : std::nullopt;
    if (!c) {
      failWith(where + " has no four-character \"" + key + "\".");
      return 0;
    }
    return *c;
  }

  // Splits "list of text" into list = true and the name "text"; 8 is the length of "list of ".
  // Only one prefix is removed, so "list of list of text" keeps the name "list of text". Whether
  // the name exists is not tested here, because the list defining it may not have been read yet;
  // knownType in load() does that.
  TypeDescription type(const Dictionary& d, const std::string& where, const char* key = "Type") {
    std::string t = text(d, key, where);
    TypeDescription out;
    if (foundation::hasPrefix(t, "list of ")) {
      out.list = true;
      t = t.substr(8);
    }
    out.name = t;
    return out;
  }

  // The name is read first so that messages about the code, key and type can quote it.
  PropertyDescription property(const Dictionary& d, const std::string& owner) {
    PropertyDescription p;
    p.name = text(d, "Name", owner + "'s property");
    std::string where = "property \"" + p.name + "\" of " + owner;
    p.code = code(d, where);
    p.key = text(d, "Key", where);
    p.type = type(d, where);
    return p;
  }

  // A direct parameter has no name, code or key entries to read and gets fixed ones; type and
  // optionality are read the same way for both sorts. Without an "Optional" entry the parameter is
  // required.
  ParameterDescription parameter(const Dictionary& d, const std::string& owner, bool direct) {
    ParameterDescription p;
    std::string where = "a parameter of " + owner;
    if (direct) {
      p.name = "direct parameter";
      p.code = kDirectObjectKeyword;
      p.key = kDirectParameterKey;
    } else {
      p.name = text(d, "Name", where);
      where = "parameter \"" + p.name + "\" of " + owner;
      p.code = code(d, where);
      p.key = text(d, "Key", where);
    }
    p.type = type(d, where);
    p.optional = d.get("Optional").boolValue(false);
    return p;
  }

 private:
  Error* error_;
  bool ok_ = true;
};

// Names are compared without case, so "Title" and "title" clash, just as propertyNamed and
// parameterNamed could not tell them apart. Codes are compared exactly. This is what makes the
// first match of a lookup the only one. T needs just a name and a code, so one check serves
// enumerators, properties, parameters, classes and record types.
template <class T>
bool uniqueNamesAndCodes(const std::vector<T>& items, Reader& reader, const std::string& what) {
  std::set<std::string> names;
  std::set<std::uint32_t> codes;
  for (const auto& item : items) {
    if (!names.insert(foundation::lowercase(item.name)).second)
      return reader.failWith("names two " + what + " \"" + item.name + "\".");
    if (!codes.insert(item.code).second)
      return reader.failWith("gives two " + what + " the code '" + foundation::fourCharCodeString(item.code) + "'.");
  }
  return true;
}

}  // namespace

// ---- lookups

const PropertyDescription* ClassDescription::propertyWithCode(std::uint32_t c) const {
  // The pointer returned refers into the vector, so it is valid only while the description lives
  // and its properties are not changed. nullptr is an ordinary answer, not an error.
  for (const auto& p : properties)
    if (p.code == c) return &p;
  return nullptr;
}
// Keys are compared exactly, unlike names, because they are the program's own identifiers.
const PropertyDescription* ClassDescription::propertyWithKey(std::string_view k) const {
  for (const auto& p : properties)
    if (p.key == k) return &p;
  return nullptr;
}
// Both sides are folded to lower case, so a script may write "Name" or "name" for the same
// property.
const PropertyDescription* ClassDescription::propertyNamed(std::string_view n) const {
  for (const auto& p : properties)
    if (foundation::lowercase(p.name) == foundation::lowercase(std::string(n))) return &p;
  return nullptr;
}
const ElementDescription* ClassDescription::elementOfClass(std::string_view c) const {
  for (const auto& e : elements)
    if (e.className == c) return &e;
  return nullptr;
}
const ElementDescription* ClassDescription::elementWithKey(std::string_view k) const {
  for (const auto& e : elements)
    if (e.key == k) return &e;
  return nullptr;
}
// If a class lists a command twice, the first handler counts. Command names are compared exactly
// here, as in commandNamed.
std::string ClassDescription::handlerForCommand(std::string_view commandName) const {
  for (const auto& [command, handler] : respondsTo)
    if (command == commandName) return handler;
  return {};
}

const ParameterDescription* CommandDescription::parameterWithCode(std::uint32_t c) const {
  // The direct parameter is stored outside parameters, so it needs its own test. Without one, this
  // code finds nothing in the loop either, since load() refuses a named parameter that carries it.
  if (c == kDirectObjectKeyword && directParameter) return &*directParameter;
  for (const auto& p : parameters)
    if (p.code == c) return &p;
  return nullptr;
}
const ParameterDescription* CommandDescription::parameterNamed(std::string_view n) const {
  for (const auto& p : parameters)
    if (foundation::lowercase(p.name) == foundation::lowercase(std::string(n))) return &p;
  return nullptr;
}

const PropertyDescription* RecordTypeDescription::propertyWithCode(std::uint32_t c) const {
  for (const auto& p : properties)
    if (p.code == c) return &p;
  return nullptr;
}
const PropertyDescription* RecordTypeDescription::propertyWithKey(std::string_view k) const {
  for (const auto& p : properties)
    if (p.key == k) return &p;
  return nullptr;
}
const PropertyDescription* RecordTypeDescription::propertyNamed(std::string_view n) const {
  for (const auto& p : properties)
    if (foundation::lowercase(p.name) == foundation::lowercase(std::string(n))) return &p;
  return nullptr;
}

const EnumeratorDescription* EnumerationDescription::enumeratorNamed(std::string_view n) const {
  for (const auto& e : enumerators)
    if (foundation::lowercase(e.name) == foundation::lowercase(std::string(n))) return &e;
  return nullptr;
}
const EnumeratorDescription* EnumerationDescription::enumeratorWithCode(std::uint32_t c) const {
  for (const auto& e : enumerators)
    if (e.code == c) return &e;
  return nullptr;
}

// The case must match here. Types, elements and fromWire refer to classes by the exact name the
// definition gives.
const ClassDescription* ScriptingDefinition::classNamed(std::string_view name) const {
  for (const auto& c : classes_)
    if (c.name == name) return &c;
  return nullptr;
}
const ClassDescription* ScriptingDefinition::classWithCode(std::uint32_t code) const {
  for (const auto& c : classes_)
    if (c.code == code) return &c;
  return nullptr;
}
// Several classes may name the same implementation, as load() requires only names and codes to be
// unique. The first in the order of the definition is returned.
const ClassDescription* ScriptingDefinition::classForImplementation(std::string_view registeredClass) const {
  for (const auto& c : classes_)
    if (c.implementation == registeredClass) return &c;
  return nullptr;
}
const CommandDescription* ScriptingDefinition::commandNamed(std::string_view name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}
// Both halves must match, since commands may share an event class: 'core' alone does not identify
// the command whose ID is 'getd'.
const CommandDescription* ScriptingDefinition::commandWithCodes(std::uint32_t eventClass, std::uint32_t eventID) const {
  for (const auto& c : commands_)
    if (c.eventClass == eventClass && c.eventID == eventID) return &c;
  return nullptr;
}
const RecordTypeDescription* ScriptingDefinition::recordTypeNamed(std::string_view name) const {
  for (const auto& r : recordTypes_)
    if (r.name == name) return &r;
  return nullptr;
}
const EnumerationDescription* ScriptingDefinition::enumerationNamed(std::string_view name) const {
  for (const auto& e : enumerations_)
    if (e.name == name) return &e;
  return nullptr;
}

// ---- loading

std::shared_ptr<const ScriptingDefinition> ScriptingDefinition::loadFile(const std::string& path, Error* error) {
  // Kept in a local so that its text can be put into an error of the scripting domain that also
  // names the path.
  Error readError;
  auto value = foundation::readPropertyListFile(path, &readError);
  if (!value) {
    fail(error, "\"" + path + "\" cannot be read: " + readError.localizedDescription());
    return nullptr;
  }
  return load(*value, error);
}

std::shared_ptr<const ScriptingDefinition> ScriptingDefinition::load(const Value& value, Error* error) {
  const Dictionary* root = value.dictionary();
  if (!root) {
    fail(error, "is no dictionary.");
    return nullptr;
  }
  auto d = std::make_shared<ScriptingDefinition>();
  // One Reader serves all four lists, so a failure in any of them is remembered until the test
  // after the last.
  Reader r(error);

  for (const Dictionary* e : r.list(*root, "Enumerations", "The definition")) {
    EnumerationDescription en;
    en.name = r.text(*e, "Name", "An enumeration");
    std::string where = "enumeration \"" + en.name + "\"";
    en.code = r.code(*e, where);
    for (const Dictionary* item : r.list(*e, "Enumerators", where)) {
      EnumeratorDescription one;
      one.name = r.text(*item, "Name", "an enumerator of " + where);
      one.code = r.code(*item, "enumerator \"" + one.name + "\" of " + where);
      en.enumerators.push_back(std::move(one));
    }
    // An enumeration must have an enumerator, whereas a record type or a class may come without
    // properties.
    if (r.ok() && en.enumerators.empty()) r.failWith("has an " + where + " without enumerators.");
    // Run only while all is well: after a failure, two placeholder codes of 0 would look like a
    // duplicate.
    if (r.ok()) uniqueNamesAndCodes(en.enumerators, r, "enumerators of " + where);
    d->enumerations_.push_back(std::move(en));
  }
  for (const Dictionary* e : r.list(*root, "RecordTypes", "The definition")) {
    RecordTypeDescription rt;
    rt.name = r.text(*e, "Name", "A record type");
    std::string where = "record type \"" + rt.name + "\"";
    rt.code = r.code(*e, where);
    for (const Dictionary* p : r.list(*e, "Properties", where)) rt.properties.push_back(r.property(*p, where));
    if (r.ok()) uniqueNamesAndCodes(rt.properties, r, "properties of " + where);
    d->recordTypes_.push_back(std::move(rt));
  }
  for (const Dictionary* e : r.list(*root, "Classes", "The definition")) {
    ClassDescription c;
    c.name = r.text(*e, "Name", "A class");
    std::string where = "class \"" + c.name + "\"";
    c.code = r.code(*e, where);
    c.implementation = r.text(*e, "Class", where);
    c.pluralName = r.text(*e, "PluralName", where, false);
    // The default only appends an "s": "document" becomes "documents". An irregular plural has to
    // be given in the definition.
    if (c.pluralName.empty()) c.pluralName = c.name + "s";
    for (const Dictionary* p : r.list(*e, "Properties", where)) c.properties.push_back(r.property(*p, where));
    // Elements carry no code of their own; they are found by their class or their key. That the
    // class exists is tested below, once all classes are read.
    for (const Dictionary* el : r.list(*e, "Elements", where))
      c.elements.push_back({r.text(*el, "Type", "an element of " + where), r.text(*el, "Key", "an element of " + where)});
    for (const Dictionary* rt : r.list(*e, "RespondsTo", where))
      c.respondsTo.emplace_back(r.text(*rt, "Command", "a command of " + where),
                                r.text(*rt, "Handler", "a command of " + where));
    if (r.ok()) uniqueNamesAndCodes(c.properties, r, "properties of " + where);
    d->classes_.push_back(std::move(c));
  }
  for (const Dictionary* e : r.list(*root, "Commands", "The definition")) {
    CommandDescription c;
    c.name = r.text(*e, "Name", "A command");
    std::string where = "command \"" + c.name + "\"";
    const std::string* code = e->get("Code").string();
    // The eight characters are two codes in a row: "coregetd" gives the event class 'core' and the
    // ID 'getd'. The size is tested first because substr(4, 4) needs all eight.
    if (!code || code->size() != 8) {
      r.failWith("has no eight-character \"Code\" for " + where + ".");
    } else {
      c.eventClass = foundation::fourCharCode(code->substr(0, 4));
      c.eventID = foundation::fourCharCode(code->substr(4, 4));
    }
    if (const Dictionary* direct = e->get("DirectParameter").dictionary()) c.directParameter = r.parameter(*direct, where, true);
    for (const Dictionary* p : r.list(*e, "Parameters", where)) c.parameters.push_back(r.parameter(*p, where, false));
    if (!e->get("Result").isNull()) c.result = r.type(*e, where, "Result");
    // Covers the named parameters only. The loop below keeps them from taking the direct
    // parameter's code.
    if (r.ok()) uniqueNamesAndCodes(c.parameters, r, "parameters of " + where);
    // parameterWithCode tries the direct parameter first, so a named one with the same code could
    // not be reached in a command that has both.
    for (const auto& p : c.parameters)
      if (r.ok() && p.code == kDirectObjectKeyword) r.failWith("gives a named parameter of " + where + " the direct code.");
    d->commands_.push_back(std::move(c));
  }
  // The checks below need real names and codes. With placeholders among them they would compare
  // terms the definition does not contain.
  if (!r.ok()) return nullptr;

  // Across lists.
  if (!uniqueNamesAndCodes(d->classes_, r, "classes") || !uniqueNamesAndCodes(d->enumerations_, r, "enumerations") ||
      !uniqueNamesAndCodes(d->recordTypes_, r, "record types"))
    return nullptr;
  // Classes, enumerations and record types share one set of names because a type is written as a
  // bare name that does not tell which of them it means. Class names go in untested, being unique
  // already.
  std::set<std::string> typeNames;
  for (const auto& c : d->classes_) typeNames.insert(c.name);
  for (const auto& e : d->enumerations_)
    if (!typeNames.insert(e.name).second) return fail(error, "uses the name \"" + e.name + "\" twice."), nullptr;
  for (const auto& t : d->recordTypes_)
    if (!typeNames.insert(t.name).second) return fail(error, "uses the name \"" + t.name + "\" twice."), nullptr;
  // fromWire tests the basic names first, so a class called "text" could not be used as a type.
  for (const char* basic : kBasicTypes)
    if (typeNames.contains(basic)) return fail(error, "uses the type name \"" + std::string(basic) + "\" for a term."), nullptr;
  // Looks at the name alone, so "list of document" is known exactly when "document" is.
  auto knownType = [&](const TypeDescription& t) {
    for (const char* basic : kBasicTypes)
      if (t.name == basic) return true;
    return typeNames.contains(t.name);
  };
  std::set<std::pair<std::uint32_t, std::uint32_t>> commandCodes;
  std::set<std::string> commandNames;
  for (const auto& c : d->commands_) {
    // Commands do not go through uniqueNamesAndCodes because their code is a pair. Two may share
    // an event class or an ID, but not both. Their names are compared exactly, matching
    // commandNamed.
    if (!commandNames.insert(c.name).second) return fail(error, "names two commands \"" + c.name + "\"."), nullptr;
    if (!commandCodes.insert({c.eventClass, c.eventID}).second)
      return fail(error, "gives two commands the code of \"" + c.name + "\"."), nullptr;
    // Puts the direct and the named parameters in one list, so both get the same type check. The
    // pointers stay good because the command is not changed while they are used.
    std::vector<const ParameterDescription*> params;
    if (c.directParameter) params.push_back(&*c.directParameter);
    for (const auto& p : c.parameters) params.push_back(&p);
    for (const auto* p : params)
      if (!knownType(p->type))
        return fail(error, "gives " + p->name + " of command \"" + c.name + "\" the unknown type \"" + p->type.name + "\"."),
               nullptr;
    if (c.result && !knownType(*c.result))
      return fail(error, "gives command \"" + c.name + "\" the unknown result type \"" + c.result->name + "\"."), nullptr;
  }
  // Class codes are already known to be unique, so at most one class matches and the index is set
  // once. applicationClass() uses that index without a test, which is why a definition lacking
  // this class must not be returned.
  bool application = false;
  for (std::size_t i = 0; i < d->classes_.size(); ++i) {
    const auto& c = d->classes_[i];
    if (c.code == kApplicationClassCode) {
      application = true;
      d->applicationIndex_ = i;
    }
    for (const auto& p : c.properties)
      if (!knownType(p.type))
        return fail(error, "gives property \"" + p.name + "\" of class \"" + c.name + "\" the unknown type \"" + p.type.name + "\"."),
               nullptr;
    // An element must be of a class; basic types, record types and enumerations are refused here
    // although knownType would accept them.
    for (const auto& e : c.elements)
      if (!d->classNamed(e.className))
        return fail(error, "gives class \"" + c.name + "\" elements of the unknown class \"" + e.className + "\"."), nullptr;
    // Tests only from class to command. A command that no class answers is no error.
    for (const auto& [command, handler] : c.respondsTo)
      if (!d->commandNamed(command))
        return fail(error, "lets class \"" + c.name + "\" answer the unknown command \"" + command + "\"."), nullptr;
  }
  for (const auto& t : d->recordTypes_)
    for (const auto& p : t.properties)
      if (!knownType(p.type))
        return fail(error, "gives property \"" + p.name + "\" of record type \"" + t.name + "\" the unknown type \"" +
                               p.type.name + "\"."),
               nullptr;
  if (!application) return fail(error, "has no application class (code 'capp')."), nullptr;
  return d;
}

// Stops at the first mismatch, going through the classes in order and, within each, from the
// registered class to property keys, element keys and handlers. Call it once the program has
// registered its classes, keys and handlers, since whatever is not registered yet is reported as
// an error.
bool ScriptingDefinition::checkImplementation(Error* error) const {
  for (const auto& c : classes_) {
    std::string where = "class \"" + c.name + "\"";
    if (!foundation::ClassRegistry::classNamed(c.implementation))
      return fail(error, "names the class \"" + c.implementation + "\" for " + where + ", which is not registered.");
    // A property or element key is looked up on the implementing class, not on the scripting name,
    // so renaming a key in the program means changing "Key" in the definition as well.
    for (const auto& p : c.properties)
      if (!classHasKey(c.implementation, p.key))
        return fail(error, "names the key \"" + p.key + "\" for property \"" + p.name + "\" of " + where +
                               ", which " + c.implementation + " does not have.");
    for (const auto& e : c.elements)
      if (!classHasKey(c.implementation, e.key))
        return fail(error, "names the key \"" + e.key + "\" for the " + e.className + " elements of " + where +
                               ", which " + c.implementation + " does not have.");
    // The handler is looked up by its name for the implementing class. The command itself needs no
    // test here, as load() has already matched it to a known one.
    for (const auto& [command, handler] : c.respondsTo)
      if (!handlerFor(c.implementation, handler))
        return fail(error, "names the handler \"" + handler + "\" for command \"" + command + "\" of " + where +
                               ", which " + c.implementation + " does not have.");
  }
  return true;
}

}  // namespace scripting
