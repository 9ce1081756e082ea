// Lumiro's program entry. A start with a URL while Lumiro already runs hands
// the URL to the running instance and ends; otherwise it builds what the main
// interface file holds (the main window and the application delegate with
// its outlets) and hands the command line to the application's main loop.
// SIGTERM and SIGINT end it cleanly, its open pages kept for the next start.
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "appkit/window.h"
#include "desktop/log.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCMainMenu.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/app/SCMainWindowLayout.h"
#include "lumiro/app/SCPreferenceWindowController.h"
#include "lumiro/app/SCScanTasksEditRequestHandlerImpl.h"
#include "lumiro/app/SCScanWindow.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SSLog.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scanoutput/SOUtility.h"

namespace {

constexpr const char* kLumiroBundleIdentifier = "com.qx.lumiro";

// The parts of the program that the delegate reaches through its
// neighbours.
SCApplicationControllerNeighbours programNeighbours() {
  SCApplicationControllerNeighbours neighbours;
  neighbours.sharedDeviceBrowser = [] { SCPDeviceBrowser::sharedBrowser(); };
  neighbours.systemVersionString = [] { return SOUtility::systemVersionString(); };
  neighbours.convertAutomatorWorkflows = [] { SCScanWorkflow::convertAutomatorWorkflows(); };
  neighbours.documentWithURL = [](const foundation::Url& url) { return SCScanDocument::documentWithURL(url); };
  neighbours.makePreferenceWindowController = [](const std::string& nibName) {
    return std::make_shared<SCPreferenceWindowController>(nibName);
  };
  neighbours.makeScanTasksEditRequestHandler = []() -> std::shared_ptr<SCScanTasksEditRequestHandler> {
    return SCScanTasksEditRequestHandlerImpl::create();
  };
  return neighbours;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM and SIGINT come as events of the main queue: taken before any
  // other thread exists, so none is interrupted by them.
  std::weak_ptr<SCApplicationController> signalled;
  std::vector<std::shared_ptr<foundation::DispatchSource>> signalSources;
  for (int signal : {SIGTERM, SIGINT})
    if (auto source = foundation::DispatchSource::createSignal(signal, foundation::DispatchQueue::main())) {
      source->setEventHandler([&signalled, signal] {
        if (auto c = signalled.lock()) c->terminateForSignal(signal);
        else std::_Exit(128 + signal);
      });
      source->resume();
      signalSources.push_back(std::move(source));
    }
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

  auto window = SCScanWindow::create(foundation::Rect(160, 120, 1024, 700));
  window->setMinSize(foundation::Size{640, 480});
  auto controller = SCApplicationController::create(programNeighbours());
  signalled = controller;
  std::weak_ptr<SCApplicationController> weakController = controller;
  SCMainWindowNeighbours windowNeighbours;
  windowNeighbours.scanTasksEditRequestHandler = [weakController]() -> std::shared_ptr<SCScanTasksEditRequestHandler> {
    auto strong = weakController.lock();
    return strong ? strong->scanTasksEditRequestHandler() : nullptr;
  };
  windowNeighbours.closePreferencesWindow = [weakController] {
    auto strong = weakController.lock();
    if (auto preferences = strong ? strong->scanPreferenceController() : nullptr) preferences->close();
  };
  windowNeighbours.terminate = [] { appkit::Application::shared()->terminate(nullptr); };
  auto windowController = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window), windowNeighbours);

  window->setScanWindowController(windowController);
  controller->setScanWindow(window);
  controller->setScanWindowController(windowController);
  // The menu bar gives the delegate its outlets, so it comes first.
  auto windowCommands = std::make_shared<SCMainWindowCommands>(windowController);
  appkit::Application::shared()->setMainMenu(SCMakeMainMenu({controller, windowCommands, window}));
  controller->awakeFromNib();
  windowController->awakeFromNib();
  windowController->updateWindowMinSize();
  window->makeKeyAndOrderFront();

  int status = appkit::applicationMain(argc, argv, controller);
  windowController->teardown();
  desktop::URLEventManager::shared().stop();
  SSLogFlush();
  return status;
}
