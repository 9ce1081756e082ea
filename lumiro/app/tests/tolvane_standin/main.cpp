// The Tolvane of the task tests (also built as the tests' "Automator"): it
// claims the single instance of its bundle, records every URL and file it is
// given in the file named by QX_STANDIN_RECORD, one line each, and answers a
// configure request as Tolvane does: it rebuilds the device from the URL,
// takes the task of the action with an empty shortcut name ID, gives its
// destination the folder of the "bookmark" parameter and saves the task
// again. It quits after QX_STANDIN_IDLE seconds (default 10).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "testsupport/testsupport.h"
#include "foundation/file_manager.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPScanDevice.h"

namespace {

void record(const std::string& line) { testsupport::appendLineToFileNamedBy("QX_STANDIN_RECORD", line); }

void configure(const foundation::Url& deviceURL, const std::string& actionID, const foundation::Dictionary& parameters) {
  auto device = SCPScanDevice::create();
  device->setUri(deviceURL.absoluteString());
  if (auto* model = parameters.get("model-name").string()) device->setModelName(*model);
  // An empty serial number does not travel in the URL; it is still one.
  device->setSerialNumber(parameters.get("serial-number").stringValue());
  auto task = SCScanWorkflow::workflowWithActionID(actionID, std::string(), device);
  if (!task) {
    record("configure-failed no task");
    return;
  }
  std::optional<foundation::Url> folder;
  if (auto* text = parameters.get("bookmark").string()) {
    if (auto data = sd_deserializedData(*text); data && data->data()) folder = sd_URLByResolvingBookmarkData(*data->data());
  }
  task->destinationPreset()->setDirectory(folder);
  foundation::Error error;
  bool saved = task->saveWorkflowError(&error);
  record(foundation::format("configured %@ %@ %@", saved ? "yes" : "no", task->customWorkflowURL()->path(),
                            task->destinationPreset()->directory().path()));
}

}  // namespace

int main(int argc, char** argv) {
  auto bundle = foundation::Bundle::mainBundle();
  auto urls = desktop::urlArgumentsOfCommandLine(argc, argv);
  foundation::Error error;
  auto result = desktop::URLEventManager::shared().start(bundle->bundleIdentifier(), urls, &error);
  if (result == desktop::URLEventManager::StartResult::HandedOff) return 0;
  if (result == desktop::URLEventManager::StartResult::Failed) {
    record("failed " + error.localizedDescription());
    return 1;
  }
  auto registration = desktop::registerCurrentApplication(*bundle);
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '/') record(std::string("file ") + argv[i]);
  auto loop = foundation::RunLoop::main();
  desktop::URLEventManager::shared().setEventHandler([&](const desktop::GetURLEvent& event) {
    auto url = event.url();
    record("url " + (url ? url->absoluteString() : std::string("(none)")));
    if (!url) return;
    auto deviceURL = sd_actionURLDeviceURL(*url);
    auto actionID = sd_actionURLActionID(*url);
    auto parameters = sd_actionURLParameters(*url).value_or(foundation::Dictionary{});
    if (deviceURL && actionID && parameters.get("configure").boolValue()) configure(*deviceURL, *actionID, parameters);
  });
  const char* idle = std::getenv("QX_STANDIN_IDLE");
  loop->performAfterDelay(idle ? std::atof(idle) : 10.0, [loop] { loop->stop(); });
  loop->run();
  desktop::URLEventManager::shared().stop();
  return 0;
}
