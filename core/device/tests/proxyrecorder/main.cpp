// A recording stand-in of the transport proxy service for the client's
// tests: it writes each message it receives, one line each, to the file
// that QX_TEST_PROXY_RECORD names, opens every channel (packet sizes 100),
// answers every read with 10 bytes whatever the length, and never answers
// a write.
#include <unistd.h>

#include <cstdio>

#include "core/device/ADMDefaultIOProvider.h"
#include "core/device/IDMTransportProxy.h"
#include "testsupport/testsupport.h"

namespace {

std::string describe(const ipc::Argument& argument) {
  if (!argument) return "none";
  if (const foundation::Date* date = argument->date()) return "date:" + std::to_string(date->timeIntervalSince1970());
  if (const foundation::Data* data = argument->data()) return "data:" + std::to_string(data->size());
  return argument->description();
}

class Recorder final : public ipc::ExportedObject {
 public:
  void receive(const std::string& selector, const ipc::Arguments& arguments,
               std::function<void(ipc::Arguments)> reply) override {
    std::string line = selector;
    for (const ipc::Argument& argument : arguments) line += " " + describe(argument);
    testsupport::appendLineToFileNamedBy("QX_TEST_PROXY_RECORD", line);
    if (!reply) return;
    if (selector == kDMCreateAndOpenSelector)
      reply({foundation::Value(true), foundation::Value(100), foundation::Value(100)});
    else if (selector == kDMCheckIsOpenedSelector)
      reply({foundation::Value(true)});
    else if (selector == kDMReadUpToLengthSelector || selector == kDMReadOfLengthSelector)
      reply({foundation::Value(foundation::Data(10, 'z')), std::nullopt});
    else if (selector != kDMWriteSelector)
      reply({});
  }
};

}  // namespace

int main() {
  auto listener = ipc::Listener::listen(kDMTransportProxyXPC, [](std::shared_ptr<ipc::Connection> connection) {
    connection->setExportedObject(std::make_shared<Recorder>());
    connection->resume();
  });
  if (!listener) return 1;
  while (true) ::pause();
}
