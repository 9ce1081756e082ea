// A second process for the distributed-notification tests:
//   desktop_test_notifier [--machine] post NAME OBJECT [KEY VALUE] [--stay]
//   desktop_test_notifier [--machine] observe NAME [OBJECT]
// (--machine: the machine-wide center on the system bus; --stay: stay on the bus
// for two seconds after posting, so that receivers can ask the bus who sent it)
// "observe" prints "ready" once its observer is on the bus, then one line
// "NAME|OBJECT|KEY=VALUE..." for the first notification, and exits (or
// exits 3 after 20 s without one).
#include <chrono>
#include <cstdio>
#include <thread>
#include <optional>
#include <string>

#include "desktop/distributed_notifications.h"
#include "foundation/run_loop.h"

int main(int argc, char** argv) {
  bool machine = argc > 1 && std::string(argv[1]) == "--machine";
  if (machine) {
    --argc;
    ++argv;
  }
  auto& center = machine ? desktop::DistributedNotificationCenter::machineCenter()
                         : desktop::DistributedNotificationCenter::defaultCenter();
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "post" && argc >= 4) {
    bool stay = std::string(argv[argc - 1]) == "--stay";
    if (stay) --argc;
    foundation::Dictionary info;
    if (argc >= 6) info.set(argv[4], foundation::Value(argv[5]));
    bool posted = center.postNotificationName(argv[2], argv[3], info);
    if (stay) std::this_thread::sleep_for(std::chrono::seconds(2));
    return posted ? 0 : 1;
  }
  if (command == "observe" && argc >= 3) {
    std::optional<std::string> object;
    if (argc >= 4) object = argv[3];
    auto loop = foundation::RunLoop::main();
    int status = 3;
    auto token = center.addObserver(argv[2], object, [&](const desktop::DistributedNotification& n) {
      std::string line = n.name + "|" + n.object + "|";
      for (auto [key, value] : n.userInfo) line += key + "=" + value.stringValue() + ";";
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      status = 0;
      loop->stop();
    });
    if (!token) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    loop->performAfterDelay(20.0, [loop] { loop->stop(); });
    loop->run();
    return status;
  }
  std::fprintf(stderr, "usage: %s post NAME OBJECT [KEY VALUE] | observe NAME [OBJECT]\n", argv[0]);
  return 2;
}
