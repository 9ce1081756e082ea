// A program's scripting definition: the terminology of its scripting
// interface, read from a property-list resource. It names each class (with
// the registered class that implements it), property, element, command,
// parameter, record type and enumeration with its four-character code, and
// each property, element and parameter with its key, each command a class
// answers with its handler. Scripts and the program speak in codes; the
// program's code speaks in keys.
//
// The resource is a dictionary:
//   "Classes":      [{"Name", "Code", "Class" (registered class), "PluralName"?,
//                     "Properties": [{"Name", "Code", "Key", "Type"}],
//                     "Elements":   [{"Type" (a class name), "Key"}],
//                     "RespondsTo": [{"Command", "Handler"}]}]
//   "Commands":     [{"Name", "Code" (eight characters: event class and ID),
//                     "DirectParameter"?: {"Type", "Optional"?},
//                     "Parameters": [{"Name", "Code", "Key", "Type", "Optional"?}],
//                     "Result"?: type}]
//   "RecordTypes":  [{"Name", "Code", "Properties": [...]}]
//   "Enumerations": [{"Name", "Code", "Enumerators": [{"Name", "Code"}]}]
// A type is "text", "integer", "real", "number", "boolean", "file" (a path
// as text), "any", "specifier", a class, record type or enumeration name,
// or any of these after "list of ". The class of code 'capp' is the
// application. Properties of code 'ID  ' are their class's unique ID.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"
#include "foundation/four_char_code.h"
#include "foundation/value.h"

namespace scripting {

inline constexpr std::uint32_t kApplicationClassCode = foundation::fourCharCode("capp");
inline constexpr std::uint32_t kUniqueIDPropertyCode = foundation::fourCharCode("ID  ");
// The standard "get": event class 'core', ID 'getd'.
inline constexpr std::uint32_t kCoreEventClass = foundation::fourCharCode("core");
inline constexpr std::uint32_t kGetDataEventID = foundation::fourCharCode("getd");
// The keyword of a command's direct parameter, and its key among the
// evaluated arguments.
inline constexpr std::uint32_t kDirectObjectKeyword = foundation::fourCharCode("----");
inline constexpr const char* kDirectParameterKey = "";

// A type as the definition writes it.
struct TypeDescription {
  std::string name;   // "text", a class name, ...
  bool list = false;  // "list of <name>"
  std::string description() const { return list ? "list of " + name : name; }
};

struct PropertyDescription {
  std::string name;
  std::uint32_t code = 0;
  std::string key;
  TypeDescription type;
};

struct ElementDescription {
  std::string className;  // the definition's name of the elements' class
  std::string key;
};

struct ClassDescription {
  std::string name;
  std::string pluralName;
  std::uint32_t code = 0;
  std::string implementation;  // the registered class
  std::vector<PropertyDescription> properties;
  std::vector<ElementDescription> elements;
  std::vector<std::pair<std::string, std::string>> respondsTo;  // command name, handler

  const PropertyDescription* propertyWithCode(std::uint32_t code) const;
  const PropertyDescription* propertyWithKey(std::string_view key) const;
  const PropertyDescription* propertyNamed(std::string_view name) const;
  const ElementDescription* elementOfClass(std::string_view className) const;
  const ElementDescription* elementWithKey(std::string_view key) const;
  // The handler of a command, "" when the class does not answer it.
  std::string handlerForCommand(std::string_view commandName) const;
  // The property of code 'ID  ', or nullptr.
  const PropertyDescription* uniqueIDProperty() const { return propertyWithCode(kUniqueIDPropertyCode); }
};

struct ParameterDescription {
  std::string name;
  std::uint32_t code = 0;
  std::string key;
  TypeDescription type;
  bool optional = false;
};

struct CommandDescription {
  std::string name;
  std::uint32_t eventClass = 0;
  std::uint32_t eventID = 0;
  std::optional<ParameterDescription> directParameter;  // code '----', key ""
  std::vector<ParameterDescription> parameters;
  std::optional<TypeDescription> result;

  const ParameterDescription* parameterWithCode(std::uint32_t code) const;
  const ParameterDescription* parameterNamed(std::string_view name) const;
  bool isStandardGet() const { return eventClass == kCoreEventClass && eventID == kGetDataEventID; }
};

struct RecordTypeDescription {
  std::string name;
  std::uint32_t code = 0;
  std::vector<PropertyDescription> properties;

  const PropertyDescription* propertyWithCode(std::uint32_t code) const;
  const PropertyDescription* propertyWithKey(std::string_view key) const;
  const PropertyDescription* propertyNamed(std::string_view name) const;
};

struct EnumeratorDescription {
  std::string name;
  std::uint32_t code = 0;
};

struct EnumerationDescription {
  std::string name;
  std::uint32_t code = 0;
  std::vector<EnumeratorDescription> enumerators;

  // By name, ignoring case.
  const EnumeratorDescription* enumeratorNamed(std::string_view name) const;
  const EnumeratorDescription* enumeratorWithCode(std::uint32_t code) const;
};

// Contract.
// - load() checks the definition's own consistency: every term has a name
//   and a four-character code, names and codes are unique where scripts
//   tell terms apart by them, every type is known, and one class is the
//   application. It does not look at the program's classes: a client reads
//   the definition without them.
// - checkImplementation() checks it against the classes the program
//   registered (foundation's class registry): each class is registered,
//   each property and element key is a key-value coding key of the class or
//   a key registered for it (scripting_registry.h), and each handler is
//   registered for the class or a superclass. The first thing that does not
//   exist is the error.
// - Immutable once loaded; safe to share between threads.
class ScriptingDefinition {
 public:
  static std::shared_ptr<const ScriptingDefinition> load(const foundation::Value& definition,
                                                         foundation::Error* error = nullptr);
  static std::shared_ptr<const ScriptingDefinition> loadFile(const std::string& path, foundation::Error* error = nullptr);
  bool checkImplementation(foundation::Error* error = nullptr) const;

  const std::vector<ClassDescription>& classes() const { return classes_; }
  const std::vector<CommandDescription>& commands() const { return commands_; }
  const std::vector<RecordTypeDescription>& recordTypes() const { return recordTypes_; }
  const std::vector<EnumerationDescription>& enumerations() const { return enumerations_; }

  const ClassDescription& applicationClass() const { return classes_[applicationIndex_]; }
  const ClassDescription* classNamed(std::string_view name) const;
  const ClassDescription* classWithCode(std::uint32_t code) const;
  // The class a registered class implements.
  const ClassDescription* classForImplementation(std::string_view registeredClass) const;
  const CommandDescription* commandNamed(std::string_view name) const;
  const CommandDescription* commandWithCodes(std::uint32_t eventClass, std::uint32_t eventID) const;
  const RecordTypeDescription* recordTypeNamed(std::string_view name) const;
  const EnumerationDescription* enumerationNamed(std::string_view name) const;

 private:
  std::vector<ClassDescription> classes_;
  std::vector<CommandDescription> commands_;
  std::vector<RecordTypeDescription> recordTypes_;
  std::vector<EnumerationDescription> enumerations_;
  std::size_t applicationIndex_ = 0;
};

// The error domain of the scripting layer: definitions that do not load,
// and requests and replies that cannot be read.
inline constexpr const char* kScriptingErrorDomain = "com.qx.scripting.ErrorDomain";
enum ScriptingErrorCode : std::int64_t {
  kScriptingDefinitionError = 1,
  kScriptingMalformedMessageError = 2,
  kScriptingNotAnsweringError = 3,
  kScriptingNoReplyError = 4,
};

}  // namespace scripting
