// Tolvane, the scan request handler: a faceless application that takes
// "qxevent" URLs (as GetURL events over its per-user socket, and from its
// command line on a cold start), carries out the scans they ask for, and
// quits when it has been idle for a while. A second instance hands its URLs
// to the running one and ends. Scripts drive it over a second socket (its
// scripting interface). SIGTERM and SIGINT end it cleanly: running jobs save
// their pages first, and its sockets and running record go.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "appkit/application.h"
#include "desktop/log.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/user_defaults.h"
#include "lumiro/pages/SSLog.h"
#include "scanhandler/SHApplicationAEAdditions.h"
#include "scanhandler/SHPMainController.h"
#include "scripting/script_server.h"

namespace {

// The termination signals, taken through signal sources on the main queue:
// made before any other thread exists, so no thread is ever interrupted by
// them; programs Tolvane starts get a clean signal state.
std::vector<std::shared_ptr<foundation::DispatchSource>> takeTerminationSignals(
    std::weak_ptr<SHPMainController> controller) {
  std::vector<std::shared_ptr<foundation::DispatchSource>> sources;
  for (int signal : {SIGTERM, SIGINT}) {
    auto source = foundation::DispatchSource::createSignal(signal, foundation::DispatchQueue::main());
    if (!source) continue;
    source->setEventHandler([controller, signal] {
      if (auto c = controller.lock()) c->terminateForSignal(signal);
    });
    source->resume();
    sources.push_back(std::move(source));
  }
  return sources;
}

}  // namespace

int main(int argc, char** argv) {
  auto controller = SHPMainController::create();
  auto signalSources = takeTerminationSignals(controller);
  foundation::UserDefaults::standard().setArguments(argc, argv);
  desktop::setLogHandler([](int level, const std::string& message) { SSLog(level, "Tolvane: %@", message); });
  auto bundle = foundation::Bundle::mainBundle();
  std::string identifier = bundle->bundleIdentifier();
  if (identifier.empty()) identifier = kSHTolvaneBundleIdentifier;

  foundation::Error error;
  auto urls = desktop::urlArgumentsOfCommandLine(argc, argv);
  switch (desktop::URLEventManager::shared().start(identifier, urls, &error)) {
    case desktop::URLEventManager::StartResult::HandedOff:
      return 0;
    case desktop::URLEventManager::StartResult::Failed:
      SSLog(3, "Tolvane: Cannot take URL events: %@", error.localizedDescription());
      SSLogFlush();
      std::fprintf(stderr, "Tolvane: %s\n", error.localizedDescription().c_str());
      return 1;
    case desktop::URLEventManager::StartResult::Listening:
      break;
  }
  // The instance is ours: scripts reach it too. Without its definition it
  // still takes URLs.
  foundation::Error scriptingError;
  auto scripting = SHOpenScriptingSocket(identifier, controller, &scriptingError);
  if (!scripting) SSLog(3, "Tolvane: No scripting interface: %@", scriptingError.localizedDescription());
  auto registration = desktop::registerCurrentApplication(*bundle);
  int status = appkit::applicationMain(argc, argv, controller);
  // Scripts still waiting learn that no answer comes.
  if (scripting) scripting->stop();
  desktop::URLEventManager::shared().stop();
  controller.reset();
  SSLogFlush();
  return status;
}
