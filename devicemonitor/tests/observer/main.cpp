// A process that observes a device's alerts through Velmont, for the tests:
// two observers, A and B, of the device SERIAL, told on the main run loop.
// It prints "added" once both are added, "alerts <A|B> <count> <serial>
// <thread>" for each report, and "removed" once SIGUSR1 had A removed.
#include <csignal>
#include <cstdio>

#include "devicemonitor/DMMDeviceMonitorManager.h"
#include "foundation/dispatch_source.h"
#include "foundation/thread.h"

namespace {

class Printer final : public TVKProductStatusAlertsObserver {
 public:
  explicit Printer(const char* name) : name_(name) {}
  void productStatusAlertsDidChange(const foundation::Array& alerts, const std::string& serialNumber) override {
    std::printf("alerts %s %zu %s %s\n", name_, alerts.size(), serialNumber.c_str(),
                foundation::isMainThread() ? "main" : "other");
    std::fflush(stdout);
  }

 private:
  const char* name_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string serial = argv[1];
  auto loop = foundation::RunLoop::main();
  auto removal = foundation::DispatchSource::createSignal(SIGUSR1, foundation::DispatchQueue::main());
  auto manager = DMMDeviceMonitorManager::sharedManager();
  auto a = std::make_shared<Printer>("A"), b = std::make_shared<Printer>("B");
  removal->setEventHandler([&] {
    manager->removeAlertsObserver(a, serial);
    std::printf("removed\n");
    std::fflush(stdout);
  });
  removal->resume();
  manager->addRunLoop(loop, foundation::kDefaultRunLoopMode);
  manager->addObserver(a, serial, {});
  manager->addObserver(b, serial, {});
  std::printf("added\n");
  std::fflush(stdout);
  loop->run();
  return 0;
}
