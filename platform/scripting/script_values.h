// Values between their wire form (codes) and the program's (keys), by the
// types of the scripting definition.
#pragma once

#include <memory>
#include <optional>

#include "foundation/error.h"
#include "foundation/property_value.h"
#include "foundation/value.h"
#include "scripting/scripting_definition.h"

namespace scripting {

// An argument as a handler sees it: records keyed by their properties' keys
// (properties the record type lacks are dropped), enumerators as their code,
// objects of a class evaluated from their specifiers, "specifier" values
// left in their wire form. A value of the wrong type is an error
// (kScriptWrongTypeError); a specifier that names nothing too.
std::optional<foundation::PropertyValue> valueFromWire(const foundation::Value& wire, const TypeDescription& type,
                                                       const ScriptingDefinition& definition,
                                                       const std::shared_ptr<foundation::Object>& application,
                                                       foundation::Error* error = nullptr);

// A result for the wire: records keyed by codes (keys the record type lacks
// are dropped), objects as their specifiers. A null Value for nil. Without
// a type, property-list values go as they are. An object that cannot name
// itself is an error.
std::optional<foundation::Value> valueToWire(const foundation::PropertyValue& value, const TypeDescription* type,
                                             const ScriptingDefinition& definition, foundation::Error* error = nullptr);

}  // namespace scripting
