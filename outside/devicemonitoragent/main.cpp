// The stand-in device monitor agent: the one instance of the user's agent,
// serving its root object on the main run loop under the user's connection
// name and announcing itself as a running application; it quits when its
// login item is switched off (its job socket) or at SIGTERM.
#include <csignal>
#include <cstdio>

#include "desktop/login_items.h"
#include "desktop/running_applications.h"
#include "devicemonitoragent/TVKDeviceMonitorAgent.h"
#include "devicemonitoragent/TVKDistantDeviceEventHandling.h"
#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/process.h"
#include "foundation/run_loop.h"

int main() {
  auto loop = foundation::RunLoop::main();
  // Before any thread starts, so that SIGTERM comes only through the source.
  auto terminate = foundation::DispatchSource::createSignal(SIGTERM, foundation::DispatchQueue::main());
  if (terminate) {
    terminate->setEventHandler([loop] { loop->stop(); });
    terminate->resume();
  }
  std::optional<std::string> name = TVKDeviceMonitorConnectionName(foundation::userName());
  if (!name) return 1;
  foundation::Error error;
  auto job = desktop::LoginItemJob::listen(kTVKDeviceMonitorLabel, [loop] { loop->stop(); }, loop, &error);
  if (!job) {
    std::fprintf(stderr, "DeviceMonitorAgent: %s\n", error.localizedDescription().c_str());
    return 1;  // another instance runs
  }
  auto agent = TVKDeviceMonitorAgent::create(TVKDeviceMonitorAgent::defaultSettingsPath());
  auto service = ipc::DistantService::serve(*name, agent, &error, loop);
  if (!service) {
    std::fprintf(stderr, "DeviceMonitorAgent: %s\n", error.localizedDescription().c_str());
    return 1;
  }
  auto registration = desktop::registerCurrentApplication(*foundation::Bundle::mainBundle());
  std::printf("ready\n");
  std::fflush(stdout);
  loop->run();
  return 0;
}
