// The application's scripting side and Tolvane's scripting socket.
#include "scanhandler/SHApplicationAEAdditions.h"

#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/url.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"
#include "scanhandler/SHPMainController.h"
#include "scanhandler/SRUVozoDeviceController.h"
#include "scripting/script_command.h"
#include "scripting/script_server.h"
#include "scripting/scripting_registry.h"

namespace {

// Answers scripts that ask the application for its scanners, and opens the socket through which
// such requests arrive. The two static registrations tie the functions below to the application
// class by name. Listing scanners is answered at once, while finding one by URL suspends the
// command and resumes it later from the main queue, once the main controller has reported on the
// device. The socket starts only with a scripting definition that was loaded and checked, and the
// server's activity is passed to the main controller as started and completed tasks.
const scripting::KeyRegistration kScanners{"NSApplication", "scannersForScripting", [](const foundation::Object& o) {
                                              // The cast is unchecked and relies on the class name
                                              // of the registration, which makes the receiver the
                                              // application.
                                              return foundation::PropertyValue(
                                                  scannersForScripting(static_cast<const appkit::Application&>(o)));
                                            }};

const scripting::HandlerRegistration kGetScanner{
    "NSApplication", "getScannerWithURLForScripting", [](foundation::Object& receiver, scripting::ScriptCommand& command) {
      return getScannerWithURLForScripting(static_cast<appkit::Application&>(receiver), command);
    }};

// The suspended get-scanner command, held by the blocks that answer it.
// Dropped before it was answered (the main controller went away with its
// resolution blocks), it ends the command with an error.
struct PendingAnswer {
  std::shared_ptr<scripting::ScriptCommand> command;
  // Runs when the last block holding the answer is gone. A command that was already resumed is no
  // longer suspended, so it is not answered twice.
  ~PendingAnswer() {
    if (command && command->isSuspended())
      command->resumeExecutionWithError(scripting::kScriptApplicationGoneError, "The scanner went away before it was found.");
  }
};

// The controller the main controller keeps for a URL now, resolved or not.
std::shared_ptr<SRUVozoDeviceController> knownController(SHPMainController& main, const foundation::Url& url) {
  // The maps are searched by the canonical form of the URL, or by the URL as given when it has
  // none. This key must be formed as the main controller forms its own.
  auto canonical = sd_canonicalDeviceURL(url);
  std::string key = (canonical ? *canonical : url).absoluteString();
  // Resolved controllers are searched first, so one of them wins over an unresolved one under the
  // same key.
  for (auto* map : {&main.deviceURLToScanDeviceControllerMap(), &main.notResolvedDeviceControllersMap()})
    if (auto it = map->find(key); it != map->end()) return it->second;
  return nullptr;
}

}  // namespace

std::shared_ptr<SHPMainController> mainController(const appkit::Application& application) {
  auto controller = std::dynamic_pointer_cast<SHPMainController>(application.delegate());
  if (!controller) SSLog(4, "AE delegation - no or improper main controller");
  return controller;
}

std::vector<std::shared_ptr<SRUVozoDeviceController>> scannersForScripting(const appkit::Application& application) {
  auto controller = mainController(application);
  // Without a main controller a script sees an empty list, not an error.
  return controller ? controller->deviceControllers() : std::vector<std::shared_ptr<SRUVozoDeviceController>>{};
}

foundation::PropertyValue getScannerWithURLForScripting(appkit::Application& application,
                                                        scripting::ScriptCommand& command) {
  auto controller = mainController(application);
  if (!controller) {
    // The command is not suspended yet, so the error is set on it directly; after the suspension
    // below, errors have to go through a resume call.
    command.setScriptErrorNumber(scripting::kScriptEventFailedError);
    command.setScriptErrorString("Tolvane cannot look for scanners now.");
    return {};
  }
  // Suspending comes before the block is queued, so the block finds a command that is waiting for
  // its answer.
  command.suspendExecution();
  std::weak_ptr<SHPMainController> weak = controller;
  auto pending = std::make_shared<PendingAnswer>();
  // The shared pointer keeps the command alive after this handler has returned.
  pending->command = command.shared_from_this();
  foundation::DispatchQueue::main()->async([pending, weak] {
    auto& waiting = pending->command;
    auto main = weak.lock();
    // An ending Tolvane looks for no more devices.
    if (!main || main->isTerminating())
      return waiting->resumeExecutionWithError(scripting::kScriptApplicationGoneError, "Tolvane is quitting.");
    std::string text = waiting->evaluatedArguments().get(scripting::kDirectParameterKey).stringValue();
    auto url = foundation::Url::fromString(text);
    // Text without a scheme, such as "scanner", is refused here, before the main controller is
    // asked to look for a device.
    if (!url || url->scheme().empty())
      return waiting->resumeExecutionWithError(scripting::kScriptWrongTypeError, "\"" + text + "\" is no device URL.");
    // The main controller keeps its resolution blocks, so a strong pointer captured in one would
    // keep the controller itself alive.
    std::weak_ptr<SHPMainController> stillThere = main;
    main->deviceControllerWithURL(*url, [pending, stillThere, url = *url](const std::shared_ptr<SRUVozoDeviceController>& found) {
      // A later request for the same device takes over the wait; this one
      // gets the controller as it stands.
      auto c = found;
      if (!c)
        if (auto m = stillThere.lock()) c = knownController(*m, url);
      if (c) pending->command->resumeExecutionWithResult(foundation::PropertyValue(c));
      else pending->command->resumeExecutionWithError(scripting::kScriptNoSuchObjectError,
                                                      "No scanner can be made for " + url.absoluteString() + ".");
    });
  });
  // This empty value is not the answer; the script gets its result from the resume call.
  return {};
}

std::shared_ptr<const scripting::ScriptingDefinition> SHScriptingDefinition(foundation::Error* error) {
  std::string path = foundation::Bundle::mainBundle()->pathForResource(kSHScriptingDefinitionResource, "plist");
  if (path.empty()) {
    foundation::setError(error, foundation::Error(scripting::kScriptingErrorDomain, scripting::kScriptingDefinitionError,
                                                  foundation::Dictionary{{foundation::kLocalizedDescriptionKey,
                                                                          "The scripting definition is missing."}}));
    return nullptr;
  }
  auto definition = scripting::ScriptingDefinition::loadFile(path, error);
  // The implementation check runs only on a definition that was loaded, and either failure gives
  // null.
  if (!definition || !definition->checkImplementation(error)) return nullptr;
  return definition;
}

std::shared_ptr<scripting::ScriptServer> SHOpenScriptingSocket(const std::string& bundleIdentifier,
                                                               const std::weak_ptr<SHPMainController>& controller,
                                                               foundation::Error* error) {
  auto definition = SHScriptingDefinition(error);
  if (!definition) return nullptr;
  auto server = scripting::ScriptServer::create(definition, [] { return appkit::Application::shared(); });
  // The handlers are set before the server starts, so the first request is already reported. They
  // hold the controller weakly, and once it is gone they do nothing.
  server->setActivityHandlers(
      [controller] {
        if (auto c = controller.lock()) c->noteTaskStarted();
      },
      [controller] {
        if (auto c = controller.lock()) c->noteTaskCompleted();
      });
  if (!server->start(bundleIdentifier, error)) return nullptr;
  return server;
}
