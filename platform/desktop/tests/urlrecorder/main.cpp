// A test application: it claims the single instance of its bundle, records
// every URL it receives (and every file it is given) in the file named by
// QX_DESKTOP_TEST_RECORD, one line each, and quits on "<scheme>://quit" or
// after QX_DESKTOP_TEST_IDLE seconds (default 20).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "testsupport/testsupport.h"
#include "foundation/file_manager.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"

namespace {

void record(const std::string& line) { testsupport::appendLineToFileNamedBy("QX_DESKTOP_TEST_RECORD", line); }

}  // namespace

int main(int argc, char** argv) {
  auto bundle = foundation::Bundle::mainBundle();
  std::string identifier = bundle->bundleIdentifier();
  auto urls = desktop::urlArgumentsOfCommandLine(argc, argv);
  foundation::Error error;
  auto result = desktop::URLEventManager::shared().start(identifier, urls, &error);
  if (result == desktop::URLEventManager::StartResult::HandedOff) {
    record(foundation::format("handed-off %d", static_cast<int>(urls.size())));
    return 0;
  }
  if (result == desktop::URLEventManager::StartResult::Failed) {
    record("failed " + error.localizedDescription());
    return 1;
  }
  auto registration = desktop::registerCurrentApplication(*bundle);
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '/') record(std::string("file ") + argv[i]);
  record(foundation::format("started %d", static_cast<int>(::getpid())));
  auto loop = foundation::RunLoop::main();
  desktop::URLEventManager::shared().setEventHandler([&](const desktop::GetURLEvent& event) {
    auto url = event.url();
    std::string text = url ? url->absoluteString() : "(none)";
    record(foundation::format("url %@ uid %u", text, static_cast<unsigned>(event.senderUid())));
    if (url && url->hostRaw() && *url->hostRaw() == "quit") loop->stop();
  });
  const char* idle = std::getenv("QX_DESKTOP_TEST_IDLE");
  loop->performAfterDelay(idle ? std::atof(idle) : 20.0, [loop] { loop->stop(); });
  loop->run();
  desktop::URLEventManager::shared().stop();
  record("quit");
  return 0;
}
