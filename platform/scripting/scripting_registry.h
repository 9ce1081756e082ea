// What classes offer to scripts besides their key-value coding keys: the
// handlers of the commands they answer, and keys that an extension adds to
// a class of another layer (the application's elements, say), each
// registered under the class's registered name by a static object in the
// file that holds the code:
//
//   static const scripting::HandlerRegistration kScan{
//       "Scanner", "scanForScripting", [](foundation::Object& receiver, scripting::ScriptCommand& command) {
//         return static_cast<Scanner&>(receiver).scanForScripting(command);
//       }};
//   static const scripting::KeyRegistration kScanners{
//       "NSApplication", "scannersForScripting", [](const foundation::Object&) { return ...; }};
//
// Lookups walk the class's superclasses (foundation's class registry).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/key_value.h"
#include "foundation/property_value.h"

namespace scripting {

class ScriptCommand;

// Performs a command on its receiver; the result (nil for none) is the
// command's unless the handler suspended the command or set an error.
using CommandHandler = std::function<foundation::PropertyValue(foundation::Object& receiver, ScriptCommand& command)>;
using KeyGetter = std::function<foundation::PropertyValue(const foundation::Object& object)>;

class HandlerRegistration {
 public:
  HandlerRegistration(std::string className, std::string handlerName, CommandHandler handler);
  HandlerRegistration(const HandlerRegistration&) = delete;
  HandlerRegistration& operator=(const HandlerRegistration&) = delete;
};

class KeyRegistration {
 public:
  KeyRegistration(std::string className, std::string key, KeyGetter getter);
  KeyRegistration(const KeyRegistration&) = delete;
  KeyRegistration& operator=(const KeyRegistration&) = delete;
};

// The handler registered for the class or its nearest superclass; nullptr
// when none is.
const CommandHandler* handlerFor(std::string_view className, std::string_view handlerName);
// Whether the class (or a superclass) has the key: a registered key, or a
// key of the key-value description its registration gives.
bool classHasKey(std::string_view className, std::string_view key);
// The value at a key of an object of the class: a registered key first,
// then key-value coding.
foundation::PropertyValue valueForKey(const foundation::Object& object, std::string_view className,
                                      std::string_view key);
// The registered name of an object's class (its own registration, else the
// first registered class it derives from); "" when none is known.
std::string registeredClassName(const foundation::Object& object);

}  // namespace scripting
