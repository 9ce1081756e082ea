// The scripted TCP peer.
#include "testsupport/scripted_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace testsupport {

// Listens on the loopback address and plays the same list of steps to each accepted connection on
// one background thread. The constructor opens the socket before starting the thread, so a client
// can connect as soon as it returns with ok() true. The serving loop accepts a connection, runs
// the script and closes the descriptor unless a step already did. A pipe wakes the thread out of
// poll for shutdown, while a mutex and condition variable handle stalls and tests waiting for
// progress.
ScriptedTcpServer::ScriptedTcpServer(std::vector<Step> steps) : steps_(std::move(steps)) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the kernel picks a free one
  socklen_t length = sizeof address;
  // Binding to port 0 leaves the choice to the kernel, so getsockname has to read back the real
  // number.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  // Set only once the socket is listening; after any earlier return ok() is false and there is no
  // thread to join.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedTcpServer::~ScriptedTcpServer() {
  {
    // The thread may be blocked in a Stall or in poll, so both are woken: the flags and
    // notification end the first, the pipe the second. The byte is never read, which keeps the
    // pipe readable for every later poll. The descriptors are closed only after the join because
    // the thread still uses them.
    std::lock_guard guard(mutex_);
    stopping_ = true;
    released_ = true;
  }
  changed_.notify_all();
  if (stopPipe_[1] >= 0) (void)!::write(stopPipe_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : {listener_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) ::close(fd);
}

void ScriptedTcpServer::release() {
  {
    std::lock_guard guard(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool ScriptedTcpServer::waitForSteps(std::size_t steps, int timeoutMilliseconds) const {
  // The count starts again at 0 with each connection, so this waits for progress on the current
  // one.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                           [&] { return stepsDone_.load() >= steps; });
}

void ScriptedTcpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    // Also taken after an interrupted poll, where revents still holds its initial zeros.
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    stepsDone_ = 0;
    if (runScript(fd)) ::close(fd);
    std::lock_guard guard(mutex_);
    if (stopping_) return;
  }
}

// False when a step already closed the descriptor.
bool ScriptedTcpServer::runScript(int fd) {
  auto readExactly = [&](std::uint64_t n, std::string* into) {
    char buffer[65536];
    while (n > 0) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents) return false;
      // Never asks for more than the step needs, so bytes that arrive early stay in the socket for
      // the next step.
      ssize_t got = ::recv(fd, buffer, n < sizeof buffer ? n : sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      if (into) into->append(buffer, static_cast<std::size_t>(got));
      n -= static_cast<std::uint64_t>(got);
    }
    return true;
  };
  auto sendAll = [&](const char* bytes, std::size_t n) {
    while (n > 0) {
      // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
      // into an error instead of a SIGPIPE that would end the test process.
      ssize_t sent = ::send(fd, bytes, n, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes += sent;
      n -= static_cast<std::size_t>(sent);
    }
    return true;
  };
  for (const Step& step : steps_) {
    bool fine = true;
    bool counted = false;
    switch (step.kind) {
      case Step::Kind::Expect: {
        std::string got;
        // The comparison waits for the full length, so a shorter wrong message is noticed only
        // when more bytes come or the connection ends.
        fine = readExactly(step.bytes.size(), &got) && got == step.bytes;
        if (!fine) expectationsMet_ = false;
        break;
      }
      case Step::Kind::ExpectCount:
        fine = readExactly(step.count, nullptr);
        if (!fine) expectationsMet_ = false;
        break;
      case Step::Kind::Send: fine = sendAll(step.bytes.data(), step.bytes.size()); break;
      case Step::Kind::SendCount: {
        std::string block(65536, '\0');
        for (std::uint64_t sent = 0; fine && sent < step.count;) {
          std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), step.count - sent));
          // The pattern runs on across blocks: the second one starts at byte 65536, which has the
          // value 25.
          for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<char>((sent + i) % 251);
          fine = sendAll(block.data(), n);
          sent += n;
        }
        break;
      }
      case Step::Kind::Pause: std::this_thread::sleep_for(std::chrono::milliseconds(step.count)); break;
      case Step::Kind::Stall: {
        std::unique_lock lock(mutex_);
        ++stepsDone_;  // counted as done once stalling, so tests can wait for it
        counted = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        break;
      }
      case Step::Kind::Close: ::close(fd); break;
      case Step::Kind::Reset: {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        break;
      }
    }
    // A failed step is counted as well; a Stall has already counted itself.
    if (!counted) {
      std::lock_guard guard(mutex_);
      ++stepsDone_;
    }
    changed_.notify_all();
    // Tells serve() not to close again, as the descriptor number could already belong to something
    // else.
    if (step.kind == Step::Kind::Close || step.kind == Step::Kind::Reset) return false;
    if (!fine) return true;
  }
  // After the script the connection stays open until the peer closes it.
  char buffer[4096];
  // Incoming bytes are discarded; the next client waits in the listen queue meanwhile.
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
  }
  return true;
}

}  // namespace testsupport
