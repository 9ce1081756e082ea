// A client for the service limit tests, run as a process of its own (under
// another user where the test can): opens IDLE connections to SERVICE that
// send nothing, then asks the service for its pid on one more and prints
// "answered <pid>" (exit 0), or why it could not (exit 1). Only sockets and
// the frame codec, so it speaks to any version of the service.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ipc/connection.h"

namespace {

int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto path = ipc::serviceSocketPath(argv[1]);
  if (!path) {
    std::printf("no socket path\n");
    return 1;
  }
  int idle = std::atoi(argv[2]);
  std::vector<int> held;
  for (int i = 0; i < idle; ++i) {
    int fd = connectTo(*path);
    if (fd < 0) {
      std::printf("idle connection %d failed\n", i);
      return 1;
    }
    held.push_back(fd);
  }
  int fd = connectTo(*path);
  if (fd < 0) {
    std::printf("the request's connection failed\n");
    return 1;
  }
  auto frame = ipc::encodeFrame({ipc::FrameKind::Call, 1, "pid", {}}, 4096);
  if (::send(fd, frame->data(), frame->size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame->size())) {
    std::printf("the request could not be sent\n");
    return 1;
  }
  ipc::FrameReader reader(4096);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    std::uint8_t buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reader.feed(buffer, static_cast<std::size_t>(n));
    if (auto reply = reader.next()) {
      long long pid = reply->arguments.empty() || !reply->arguments[0] ? -1 : reply->arguments[0]->integerValue();
      std::printf("answered %lld\n", pid);
      return 0;
    }
  }
  std::printf("no answer\n");
  return 1;
}
