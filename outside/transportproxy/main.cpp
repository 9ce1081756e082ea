// The transport proxy service program: serves the service's name until it is
// ended, running the channels' scheduled transfers on its main run loop. A
// second instance finds the name served and ends at once.
#include <cstdio>

#include "core/device/ADMDefaultIOProvider.h"
#include "foundation/run_loop.h"
#include "ipc/connection.h"
#include "transportproxy/DMTransportProxyService.h"

int main() {
  foundation::Error error;
  auto listener = ipc::Listener::listen(kDMTransportProxyXPC, &DMTransportProxySession::serve, &error);
  if (!listener) {
    std::fprintf(stderr, "%s: %s\n", kDMTransportProxyXPC, error.localizedDescription().c_str());
    return 1;
  }
  auto loop = foundation::RunLoop::main();
  while (true) loop->runUntil(foundation::Date::distantFuture());
}
