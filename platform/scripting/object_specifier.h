// Object specifiers: how a script names an object of the program. An object
// is named by its unique ID among the elements at a key of its container,
// or all those elements at once, or a property by its key; the outermost
// container is the application. Specifiers name classes by their
// registered class and containers by key, as the program's code knows
// them; on the wire they are made of the definition's codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/property_value.h"
#include "foundation/value.h"
#include "scripting/scripting_definition.h"

namespace scripting {

class ObjectSpecifier {
 public:
  enum class Form { UniqueID, Every, Property };

  // An object by unique ID among the elements at `key` of the container (of
  // the registered class containerClass; no container: the application).
  static ObjectSpecifier uniqueID(std::string containerClass, std::shared_ptr<const ObjectSpecifier> container,
                                  std::string key, foundation::Value uniqueID);
  static ObjectSpecifier every(std::string containerClass, std::shared_ptr<const ObjectSpecifier> container,
                               std::string key);
  static ObjectSpecifier property(std::string containerClass, std::shared_ptr<const ObjectSpecifier> container,
                                  std::string key);

  Form form() const { return form_; }
  const std::string& containerClass() const { return containerClass_; }
  const std::shared_ptr<const ObjectSpecifier>& containerSpecifier() const { return container_; }
  const std::string& key() const { return key_; }
  const foundation::Value& uniqueIDValue() const { return uniqueID_; }

  bool operator==(const ObjectSpecifier& other) const;
  std::string description() const;

 private:
  Form form_ = Form::UniqueID;
  std::string containerClass_;
  std::shared_ptr<const ObjectSpecifier> container_;
  std::string key_;
  foundation::Value uniqueID_;
};

// What an object that scripts may hold gives for itself.
class ScriptableObject {
 public:
  virtual ~ScriptableObject() = default;
  // Nothing when the object cannot be named (it has left its container).
  virtual std::optional<ObjectSpecifier> objectSpecifier() const = 0;
};

// Containers nest at most this deep in a request.
inline constexpr int kMaxSpecifierDepth = 8;

// The wire form: a dictionary {"want": class code, "form": 'ID  ' | 'all ' |
// 'prop', "seld": unique ID | property code, "from": container (absent for
// the application)}.
foundation::Value specifierToWire(const ObjectSpecifier& specifier, const ScriptingDefinition& definition,
                                  foundation::Error* error = nullptr);
std::optional<ObjectSpecifier> specifierFromWire(const foundation::Value& wire, const ScriptingDefinition& definition,
                                                 foundation::Error* error = nullptr);

// Evaluates a specifier from the application object: an object, an array
// of objects (Every) or a property's value. Errors are script errors
// (script_command.h numbers) in kScriptErrorDomain.
struct Evaluated {
  foundation::PropertyValue value;
  // The definition's class of the object(s), or nullptr for a property; for
  // a property, its description.
  const ClassDescription* objectClass = nullptr;
  const PropertyDescription* property = nullptr;
};
std::optional<Evaluated> evaluateSpecifier(const ObjectSpecifier& specifier, const ScriptingDefinition& definition,
                                           const std::shared_ptr<foundation::Object>& application,
                                           foundation::Error* error = nullptr);

}  // namespace scripting
