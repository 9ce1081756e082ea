// The transport proxy service program: serves the service's name, running
// the channels' scheduled transfers on its main run loop, and ends once it
// has had no client for a while (QX_TRANSPORT_PROXY_IDLE_EXIT seconds, 60 by
// default); the next client starts it again. A second instance finds the
// name served and ends at once.
#include <cstdio>
#include <cstdlib>

#include "core/device/ADMDefaultIOProvider.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"
#include "ipc/connection.h"
#include "transportproxy/DMTransportProxyService.h"

namespace {
double idleExit() {
  if (const char* text = std::getenv("QX_TRANSPORT_PROXY_IDLE_EXIT"); text && *text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end && *end == '\0' && value > 0) return value;
  }
  return 60.0;
}
}  // namespace

int main() {
  foundation::Error error;
  auto listener = ipc::Listener::listen(kDMTransportProxyXPC, &DMTransportProxySession::serve, &error);
  if (!listener) {
    std::fprintf(stderr, "%s: %s\n", kDMTransportProxyXPC, error.localizedDescription().c_str());
    return 1;
  }
  const double idle = idleExit();
  foundation::Date lastBusy = foundation::Date::now();
  // The check also keeps the run loop waiting while no channel is scheduled.
  auto check = foundation::Timer::scheduled(1.0, true, [&](foundation::Timer&) {
    if (DMTransportProxySession::liveSessions() > 0)
      lastBusy = foundation::Date::now();
    else if (foundation::Date::now().timeIntervalSince(lastBusy) >= idle)
      foundation::RunLoop::main()->stop();
  });
  foundation::RunLoop::main()->run();
  check->invalidate();
  return 0;
}
