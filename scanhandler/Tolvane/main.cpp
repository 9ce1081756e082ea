// Tolvane, the scan request handler: a faceless application that takes
// "qxevent" URLs (as GetURL events over its per-user socket, and from its
// command line on a cold start), carries out the scans they ask for, and
// quits when it has been idle for a while. A second instance hands its URLs
// to the running one and ends. SIGTERM and SIGINT end it cleanly: running
// jobs save their pages first, and its socket and running record go.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "appkit/application.h"
#include "desktop/log.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/user_defaults.h"
#include "lumiro/pages/SSLog.h"
#include "scanhandler/SHPMainController.h"

namespace {

// The termination signals, taken by a thread of their own with sigwait and
// handed to the main queue, so no code of ours runs in a signal handler.
// They are blocked before any other thread exists, so every thread inherits
// the mask; programs Tolvane starts get a clean one.
void takeTerminationSignals(std::weak_ptr<SHPMainController> controller) {
  static sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([controller] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      foundation::DispatchQueue::main()->async([controller, signal] {
        if (auto c = controller.lock()) c->terminateForSignal(signal);
      });
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  auto controller = SHPMainController::create();
  takeTerminationSignals(controller);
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
  auto registration = desktop::registerCurrentApplication(*bundle);
  int status = appkit::applicationMain(argc, argv, controller);
  desktop::URLEventManager::shared().stop();
  controller.reset();
  SSLogFlush();
  return status;
}
