// Lumiro's program entry. A start with a URL while Lumiro already runs hands
// the URL to the running instance and ends; otherwise it builds what the main
// interface file holds (the main window and the application delegate with
// its outlets) and hands the command line to the application's main loop.
#include <memory>
#include <string>

#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "appkit/window.h"
#include "desktop/log.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCMainWindowLayout.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SSLog.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scanoutput/SOUtility.h"

namespace {

constexpr const char* kLumiroBundleIdentifier = "com.qx.lumiro";

// The parts of the program that the delegate reaches through its
// neighbours. Those not in the program yet stay empty, and the delegate
// skips their calls: the Preferences window and the edit-request handler.
SCApplicationControllerNeighbours programNeighbours() {
  SCApplicationControllerNeighbours neighbours;
  neighbours.sharedDeviceBrowser = [] { SCPDeviceBrowser::sharedBrowser(); };
  neighbours.systemVersionString = [] { return SOUtility::systemVersionString(); };
  neighbours.convertAutomatorWorkflows = [] { SCScanWorkflow::convertAutomatorWorkflows(); };
  neighbours.documentWithURL = [](const foundation::Url& url) { return SCScanDocument::documentWithURL(url); };
  return neighbours;
}

}  // namespace

int main(int argc, char** argv) {
  // Settings given as "-key value" on the command line win over stored ones.
  foundation::UserDefaults::standard().setArguments(argc, argv);
  // The desktop layer's own diagnostics join Lumiro's log.
  desktop::setLogHandler([](int level, const std::string& message) { SSLog(level, "%@", message); });

  auto bundle = foundation::Bundle::mainBundle();
  std::string identifier = bundle->bundleIdentifier();
  if (identifier.empty()) identifier = kLumiroBundleIdentifier;
  foundation::Error error;
  auto started = desktop::URLEventManager::shared().start(identifier, desktop::urlArgumentsOfCommandLine(argc, argv), &error);
  if (started == desktop::URLEventManager::StartResult::HandedOff) return 0;
  if (started == desktop::URLEventManager::StartResult::Failed)
    SSLog(3, "Lumiro cannot receive URLs: %@", error);

  // On screen when a display can be reached (unless the setting asks for headless).
  foundation::Error displayError;
  if (!appkit::startGtkBackendIfWanted(&displayError) && !displayError.domain().empty())
    SSLog(3, "Lumiro shows no windows: %@", displayError);

  auto window = appkit::Window::create(foundation::Rect(160, 120, 1024, 700));
  // Kept for the run: the main window's footer and canvas area.
  const SCMainWindowLayout layout = SCBuildMainWindowLayout(*window);
  std::string name = bundle->objectForInfoDictionaryKey("CFBundleName").stringValue();
  window->setTitle(name.empty() ? std::string("Lumiro") : name);

  auto controller = SCApplicationController::create(programNeighbours());
  controller->setScanWindow(window);
  controller->awakeFromNib();
  window->makeKeyAndOrderFront();

  int status = appkit::applicationMain(argc, argv, controller);
  desktop::URLEventManager::shared().stop();
  SSLogFlush();
  return status;
}
