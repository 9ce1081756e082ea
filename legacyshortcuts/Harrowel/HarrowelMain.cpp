// Harrowel's program, loaded by its launcher once the device-model umbrella
// is there. The URL it was started with arrives as its first GetURL event; a
// second start while it runs hands its URL over and ends. The workflow runs
// still going when the process ends are ended first, and the process waits
// a bounded time for open USB channels.
#include <string>

#include "appkit/application.h"
#include "desktop/log.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"
#include "legacyshortcuts/Harrowel/TVKLegacyScanEventHandler.h"
#include "legacyshortcuts/KWBLog.h"
#include "legacyshortcuts/QXScanWorkflow.h"

extern "C" __attribute__((visibility("default"))) int TVKLegacyScanEventHandlerMain(int argc, char** argv) {
  auto handler = TVKLegacyScanEventHandler::create();
  // Before any thread of ours exists, so that none is interrupted by them.
  handler->handleSignals();
  foundation::UserDefaults::standard().setArguments(argc, argv);
  desktop::setLogHandler([](int level, const std::string& message) { KWBLog(level, message); });
  auto bundle = foundation::Bundle::mainBundle();
  std::string identifier = bundle->bundleIdentifier();
  if (identifier.empty()) identifier = kTVKHarrowelBundleIdentifier;

  foundation::Error error;
  switch (desktop::URLEventManager::shared().start(identifier, desktop::urlArgumentsOfCommandLine(argc, argv), &error)) {
    case desktop::URLEventManager::StartResult::HandedOff:
      return 0;
    case desktop::URLEventManager::StartResult::Failed:
      KWBLog(3, "Cannot take URL events: " + error.localizedDescription());
      return 1;
    case desktop::URLEventManager::StartResult::Listening:
      break;
  }
  auto registration = desktop::registerCurrentApplication(*bundle);
  const int status = appkit::applicationMain(argc, argv, handler);
  desktop::URLEventManager::shared().removeEventHandler();
  desktop::URLEventManager::shared().stop();
  // No workflow thread outlives the process's end.
  QXScanWorkflow::endRunningWorkflows();
  handler.reset();
  return status;
}
