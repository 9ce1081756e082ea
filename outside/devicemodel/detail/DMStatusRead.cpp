// Waiting for a device's answer in the status read mode.
#include "devicemodel/detail/DMStatusRead.h"

#include "foundation/date.h"
#include "foundation/port.h"
#include "foundation/run_loop.h"

bool DMWaitForDeviceAnswer(const std::function<bool()>& done, double limit) {
  auto loop = foundation::RunLoop::current();
  auto keepAlive = foundation::Port::create();
  loop->addPort(keepAlive, kDMStatusReadMode);
  // Fixed once before the loop: a turn may end without the answer having come, and the next one
  // then waits only for the time that is left.
  const foundation::Date deadline = foundation::Date::now().addingTimeInterval(limit);
  while (!done() && foundation::Date::now() < deadline) loop->runMode(kDMStatusReadMode, deadline, true);
  loop->removePort(keepAlive, kDMStatusReadMode);
  keepAlive->invalidate();
  // Asked again rather than inferred from the clock, so an answer delivered in the last turn still
  // counts.
  return done();
}
