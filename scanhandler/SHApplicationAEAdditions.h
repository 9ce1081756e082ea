// NSApplication(AEAdditions): the application's side of Tolvane's scripting
// interface (its scanners, and the command that gets one by device URL),
// and the interface itself: the definition resource, checked against the
// program's classes, served on a per-user socket beside the URL delivery.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "foundation/error.h"
#include "foundation/property_value.h"

class SHPMainController;
class SRUVozoDeviceController;

namespace scripting {
class ScriptCommand;
class ScriptServer;
class ScriptingDefinition;
}  // namespace scripting

// The resource of Tolvane's scripting definition ("<name>.plist").
inline constexpr const char* kSHScriptingDefinitionResource = "TolvaneScripting";

// The application's delegate when it is an SHPMainController; otherwise
// logs "AE delegation - no or improper main controller" and gives none.
std::shared_ptr<SHPMainController> mainController(const appkit::Application& application);
// The main controller's device controllers (none without one).
std::vector<std::shared_ptr<SRUVozoDeviceController>> scannersForScripting(const appkit::Application& application);
// Suspends the command and, from the main queue, asks the main controller
// for the device controller of the direct parameter's URL, resuming with it
// once its resolution is reported. Without a main controller, or for text
// that is no URL, the command fails at once.
foundation::PropertyValue getScannerWithURLForScripting(appkit::Application& application,
                                                        scripting::ScriptCommand& command);

// Tolvane's scripting definition: the resource of the main bundle, checked
// against the registered classes. Nothing (and an error) when it is missing
// or does not match.
std::shared_ptr<const scripting::ScriptingDefinition> SHScriptingDefinition(foundation::Error* error = nullptr);

// Opens the scripting socket of the bundle identifier: the definition, with
// the shared application as the scripts' application. Each request counts
// as a task of the main controller while it is handled. Nothing (and an
// error) when the definition does not load or the socket cannot be made.
std::shared_ptr<scripting::ScriptServer> SHOpenScriptingSocket(const std::string& bundleIdentifier,
                                                               const std::weak_ptr<SHPMainController>& controller,
                                                               foundation::Error* error = nullptr);
