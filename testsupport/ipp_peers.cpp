// The IPP printer emulator of tests.
#include "testsupport/ipp_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {
namespace {

bool portTakesConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

IppEvePrinter::IppEvePrinter(const Options& options) {
  if (!bus_.ok()) return;
  spool_ = dir_ / "spool";
  makeDirectories(spool_);
  // A port free a moment ago may be taken by the time the printer binds it:
  // try a few.
  for (int attempt = 0; attempt < 5 && !child_.started(); ++attempt) {
    port_ = freeLoopbackPort();
    log_ = dir_ / ("ippeveprinter-" + std::to_string(attempt) + ".log");
    ChildProcess::Options o;
    o.environment["DBUS_SYSTEM_BUS_ADDRESS"] = bus_.address();
    o.stdoutPath = log_;
    o.stderrPath = log_ + ".err";
    ChildProcess child({"ippeveprinter", "-p", std::to_string(port_), "-n", "localhost", "-r", "off", "-d", spool_,
                        "-c", options.command, "-M", options.make, "-m", options.model, "-f", options.formats, "-k",
                        options.name},
                       o);
    bool ready = waitUntil([&] { return !child.running() || portTakesConnections(port_); }, std::chrono::seconds(15),
                           std::chrono::milliseconds(10));
    if (ready && child.running()) child_ = std::move(child);
  }
}

IppEvePrinter::~IppEvePrinter() {
  if (child_.started()) {
    child_.kill();
    child_.wait(std::chrono::seconds(5));
  }
}

std::string IppEvePrinter::uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
std::string IppEvePrinter::httpURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

}  // namespace testsupport
