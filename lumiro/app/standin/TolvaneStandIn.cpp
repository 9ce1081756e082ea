// The stand-in of the scan request handler Tolvane that Lumiro's bundle
// carries until the real one exists. It keeps Tolvane's promises to Lumiro:
// it is the single instance of "com.qx.tolvane", visible as running; it takes
// "qxevent" URLs, records each one (a line of the file named by
// QX_TOLVANE_URL_LOG), drops those whose device URL or action ID cannot be
// read, does nothing more for a configure request and, for any other
// request, posts "QXScanTaskDidSucceedNotification" (or, with
// QX_TOLVANE_OUTCOME=fail, "QXScanTaskDidFailNotification") with the object
// "com.qx.tolvane" after QX_TOLVANE_RUN_SECONDS (default 0). It quits when
// it has had no task for QX_TOLVANE_IDLE_SECONDS (default 15).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "appkit/application.h"
#include "desktop/distributed_notifications.h"
#include "desktop/log.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "testsupport/testsupport.h"
#include "foundation/file_manager.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"

namespace {

constexpr const char* kTolvaneBundleIdentifier = "com.qx.tolvane";
constexpr const char* kDidSucceedNotification = "QXScanTaskDidSucceedNotification";
constexpr const char* kDidFailNotification = "QXScanTaskDidFailNotification";
constexpr double kDefaultIdleSeconds = 15.0;

double secondsSetting(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  double value = foundation::stringDoubleValue(text);
  return value >= 0 ? value : fallback;
}

void recordURL(const std::string& text) { testsupport::appendLineToFileNamedBy("QX_TOLVANE_URL_LOG", text); }

class TolvaneStandIn : public appkit::ApplicationDelegate, public std::enable_shared_from_this<TolvaneStandIn> {
 public:
  void applicationWillFinishLaunching(const foundation::Notification&) override {
    std::weak_ptr<TolvaneStandIn> weak = shared_from_this();
    desktop::URLEventManager::shared().setEventHandler([weak](const desktop::GetURLEvent& event) {
      if (auto self = weak.lock()) self->handleGetURLEvent(event);
    });
    // A launch without a request leaves Tolvane idle, quitting by itself.
    noteTaskStarted();
    noteTaskCompleted();
  }

 private:
  void handleGetURLEvent(const desktop::GetURLEvent& event) {
    const foundation::Data& bytes = event.directObject();
    std::string text(bytes.begin(), bytes.end());
    recordURL(text);
    std::optional<foundation::Url> url = event.url();
    std::optional<foundation::Url> deviceURL = url ? sd_actionURLDeviceURL(*url) : std::nullopt;
    std::optional<std::string> actionID = url ? sd_actionURLActionID(*url) : std::nullopt;
    if (!deviceURL || !actionID) {
      SSLog(3, "Cannot handle the URL '%@'", text);
      return;
    }
    executeAction(*actionID, *deviceURL, sd_actionURLParameters(*url).value_or(foundation::Dictionary()));
  }

  void executeAction(const std::string& actionID, const foundation::Url& deviceURL,
                     const foundation::Dictionary& parameters) {
    noteTaskStarted();
    if (foundation::stringBoolValue(parameters.get("configure").stringValue())) {
      // Rewriting the task file is the real handler's work; the stand-in
      // only takes the request.
      SSLog(7, "Configure request for %@, action '%@'", deviceURL, actionID);
      noteTaskCompleted();
      return;
    }
    bool fail = foundation::lowercase(std::getenv("QX_TOLVANE_OUTCOME") ? std::getenv("QX_TOLVANE_OUTCOME") : "") == "fail";
    std::weak_ptr<TolvaneStandIn> weak = shared_from_this();
    foundation::RunLoop::main()->performAfterDelay(
        secondsSetting("QX_TOLVANE_RUN_SECONDS", 0), [weak, fail] {
          auto self = weak.lock();
          if (!self) return;
          desktop::DistributedNotificationCenter::defaultCenter().postNotificationName(
              fail ? kDidFailNotification : kDidSucceedNotification, kTolvaneBundleIdentifier, {}, true);
          self->noteTaskCompleted();
        },
        {foundation::kCommonRunLoopModes});
  }

  void noteTaskStarted() {
    ++runningTasks_;
    idle_.cancel();
  }

  void noteTaskCompleted() {
    if (runningTasks_ > 0) --runningTasks_;
    if (runningTasks_ > 0) return;
    idle_.cancel();
    idle_ = foundation::RunLoop::main()->performAfterDelay(
        secondsSetting("QX_TOLVANE_IDLE_SECONDS", kDefaultIdleSeconds),
        [] { appkit::Application::shared()->terminate(nullptr); }, {foundation::kCommonRunLoopModes});
  }

  int runningTasks_ = 0;
  foundation::PerformHandle idle_;
};

}  // namespace

int main(int argc, char** argv) {
  desktop::setLogHandler([](int level, const std::string& message) { SSLog(level, "%@", message); });
  auto bundle = foundation::Bundle::mainBundle();
  std::string identifier = bundle->bundleIdentifier();
  if (identifier.empty()) identifier = kTolvaneBundleIdentifier;
  foundation::Error error;
  auto started = desktop::URLEventManager::shared().start(identifier, desktop::urlArgumentsOfCommandLine(argc, argv), &error);
  if (started == desktop::URLEventManager::StartResult::HandedOff) return 0;
  if (started == desktop::URLEventManager::StartResult::Failed) {
    SSLog(3, "Tolvane cannot receive URLs: %@", error);
    SSLogFlush();
    return 1;
  }
  auto registration = desktop::registerCurrentApplication(*bundle);
  auto controller = std::make_shared<TolvaneStandIn>();
  int status = appkit::applicationMain(argc, argv, controller);
  desktop::URLEventManager::shared().stop();
  SSLogFlush();
  return status;
}
