// Running a mode once with a time limit.
#include "core/runtime/DMRunLoopExtension.h"

#include <cmath>
#include <cstdint>

#include "foundation/dispatch.h"
#include "foundation/dispatch_timer.h"
#include "foundation/port.h"

bool com_qx_dmf_runMode(foundation::RunLoop& runLoop, const std::string& mode, double timeout) {
  if (mode.empty() || !(timeout > 0)) return false;
  auto port = foundation::Port::create();
  runLoop.addPort(port, mode);
  auto queue = foundation::DispatchQueue::createSerial("com.qx.dmf.stopRunLoop");
  auto timer = foundation::DispatchTimer::create(queue);
  // Whole nanoseconds, truncated, for the first firing and the period.
  double seconds = std::trunc(timeout * 1e9) / 1e9;
  std::weak_ptr<foundation::Port> weakPort = port;
  timer->setEventHandler([weakPort] {
    try {
      if (auto p = weakPort.lock()) p->send(foundation::PortMessage{});
    } catch (...) {
    }
  });
  timer->setTimer(seconds, seconds, 0);
  timer->resume();
  foundation::RunResult result = runLoop.runMode(mode, foundation::Date::distantFuture(), true);
  timer->cancel();
  runLoop.removePort(port, mode);
  port->invalidate();
  return result != foundation::RunResult::Finished;
}
