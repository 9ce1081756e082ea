// Gavrin (and, built with another label, Wrenfold): switches a login item on
// ("start"), off ("stop") or off and on again ("restart"). Exit status 0 when
// the item was switched, 1 otherwise; it says nothing either way.
#include <chrono>
#include <ctime>
#include <string>

#include "desktop/login_items.h"
#include "desktop/running_applications.h"

#ifndef QX_LOGIN_ITEM_LABEL
#error "QX_LOGIN_ITEM_LABEL names the login item"
#endif

namespace {

constexpr const char* kLabel = QX_LOGIN_ITEM_LABEL;

// A restart starts the program anew only once the old one has ended (at most
// a few seconds): starting is skipped while it still runs.
void waitForEnd() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (desktop::isApplicationRunning(kLabel) && std::chrono::steady_clock::now() < deadline) {
    struct timespec pause{0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string command = argv[1];
  bool on;
  if (command == "restart") {
    desktop::setLoginItemEnabled(kLabel, false);
    waitForEnd();
    on = true;
  } else if (command == "stop") {
    on = false;
  } else if (command == "start") {
    on = true;
  } else {
    return 1;
  }
  return desktop::setLoginItemEnabled(kLabel, on) ? 0 : 1;
}
