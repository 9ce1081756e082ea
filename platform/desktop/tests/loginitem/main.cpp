// A login item for the tests: a background program that announces itself
// as its bundle's running application, records "started <pid>" and
// "quit" in the file named by QX_DESKTOP_TEST_RECORD, and quits when asked
// over its job socket or after QX_DESKTOP_TEST_IDLE seconds (default 20).
#include <unistd.h>

#include <cstdlib>

#include "desktop/login_items.h"
#include "desktop/running_applications.h"
#include "foundation/bundle.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "testsupport/testsupport.h"

int main() {
  auto bundle = foundation::Bundle::mainBundle();
  auto loop = foundation::RunLoop::main();
  foundation::Error error;
  auto job = desktop::LoginItemJob::listen(bundle->bundleIdentifier(), [loop] { loop->stop(); }, loop, &error);
  if (!job) return 1;  // another instance runs
  auto registration = desktop::registerCurrentApplication(*bundle);
  testsupport::appendLineToFileNamedBy("QX_DESKTOP_TEST_RECORD", foundation::format("started %d", static_cast<int>(::getpid())));
  const char* idle = std::getenv("QX_DESKTOP_TEST_IDLE");
  loop->performAfterDelay(idle ? std::atof(idle) : 20.0, [loop] { loop->stop(); });
  loop->run();
  testsupport::appendLineToFileNamedBy("QX_DESKTOP_TEST_RECORD", "quit");
  return 0;
}
