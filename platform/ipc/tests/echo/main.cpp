// A service program for the connection tests, started on demand under its
// service name: "echo" replies with its arguments, "pid" with its process,
// "hang" never replies, "tell" sends its arguments back as a message
// "told" to the client.
#include <unistd.h>

#include <cstdio>

#include "foundation/path_utils.h"
#include "ipc/connection.h"

namespace {

class Echo final : public ipc::ExportedObject {
 public:
  explicit Echo(std::weak_ptr<ipc::Connection> connection) : connection_(std::move(connection)) {}
  void receive(const std::string& selector, const ipc::Arguments& arguments,
               std::function<void(ipc::Arguments)> reply) override {
    if (selector == "echo" && reply) reply(arguments);
    if (selector == "pid" && reply) reply({foundation::Value(static_cast<std::int64_t>(::getpid()))});
    if (selector == "tell")
      if (auto c = connection_.lock()) c->send("told", arguments, nullptr, nullptr);
  }

 private:
  std::weak_ptr<ipc::Connection> connection_;
};

}  // namespace

int main(int, char** argv) {
  std::string name = foundation::path::lastPathComponent(argv[0]);
  auto listener = ipc::Listener::listen(name, [](std::shared_ptr<ipc::Connection> connection) {
    connection->setExportedObject(std::make_shared<Echo>(connection));
    connection->resume();
  });
  if (!listener) return 3;  // another instance serves
  // A test that dies before it ends its service leaves none behind for long.
  ::alarm(120);
  std::printf("ready\n");
  std::fflush(stdout);
  while (true) ::pause();
}
