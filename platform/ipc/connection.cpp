// Service connections: connecting (and starting the service on demand), the
// reader thread that turns frames into replies and calls, the end of a
// connection, and the listener of a service.
#include "ipc/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "desktop/message_listener.h"
#include "foundation/path_utils.h"

extern char** environ;

namespace ipc {

using foundation::Data;
using foundation::Error;

namespace {

inline constexpr const char* kServicesSocketFolder = "qx-services";

Error connectionError(int code) {
  return Error(
      kIPCErrorDomain, code,
      {{foundation::kLocalizedDescriptionKey,
        code == kIPCConnectionInterrupted ? "The connection was interrupted." : "The connection is invalid."}});
}

// How long a client waits for a service it started: the setting
// QX_IPC_LAUNCH_TIMEOUT in seconds, 10 by default.
double launchTimeout() {
  if (const char* text = std::getenv("QX_IPC_LAUNCH_TIMEOUT"); text && *text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end && *end == '\0' && value > 0 && value < 600) return value;
  }
  return 10.0;
}

bool peerIsOwnUser(int fd, ucred* peer) {
  socklen_t length = sizeof *peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, peer, &length) == 0 && length == sizeof *peer &&
         peer->uid == ::geteuid();
}

// A blocking socket connected to the path, or -1.
int connectTo(const std::string& path) {
  int fd = desktop::connectToListener(path, std::chrono::milliseconds(0));
  if (fd < 0) return -1;
  timeval none{};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  return fd;
}

// Starts the service program; it is reaped by a thread of its own. False
// when there is no program of that name.
bool launch(const std::string& name, std::shared_ptr<std::atomic<bool>> exited) {
  std::string program = foundation::path::appendingPathComponent(servicesFolder(), name);
  if (::access(program.c_str(), X_OK) != 0) return false;
  std::vector<char*> argv{program.data(), nullptr};
  // The service outlives its starter: it keeps none of the starter's files
  // (a pipe a parent waits on, say) open.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group: a signal for the starting program's group (a
  // terminal's interrupt) does not end a service other programs use.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  int status = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) return false;
  std::thread([pid, exited] {
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    *exited = true;
  }).detach();
  return true;
}

}  // namespace

std::string servicesFolder() {
  if (const char* path = std::getenv("QX_IPC_SERVICES_PATH"); path && *path) return path;
  return QX_IPC_DEFAULT_SERVICES_DIR;
}

std::optional<std::string> serviceSocketPath(const std::string& name, Error* error) {
  return desktop::privateSocketPath(kServicesSocketFolder, name, error);
}

ExportedObject::~ExportedObject() = default;

// ---- the connection

Connection::Connection(std::string name)
    : name_(std::move(name)), queue_(foundation::DispatchQueue::createSerial("ipc." + name_)) {}

std::shared_ptr<Connection> Connection::connectionWithServiceName(std::string name) {
  return std::shared_ptr<Connection>(new Connection(std::move(name)));
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

void Connection::setExportedObject(std::shared_ptr<ExportedObject> object) {
  std::lock_guard guard(lock_);
  if (!ended_) exported_ = std::move(object);
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard guard(lock_);
  if (!ended_) invalidationHandler_ = std::move(handler);
}

void Connection::setInterruptionHandler(std::function<void()> handler) {
  std::lock_guard guard(lock_);
  if (!ended_) interruptionHandler_ = std::move(handler);
}

bool Connection::adopt(int fd) {
  ucred peer{};
  if (!peerIsOwnUser(fd, &peer)) return false;
  peerPid_ = peer.pid;
  std::lock_guard guard(lock_);
  fd_ = fd;
  return true;
}

bool Connection::connectOrLaunch(Error* error) {
  std::optional<std::string> path = serviceSocketPath(name_, error);
  if (!path) return false;
  int fd = connectTo(*path);
  if (fd < 0) {
    // One client at a time starts the service: the others wait here and
    // then find it serving.
    std::string launchLock = foundation::path::deletingPathExtension(*path) + ".launch";
    int lockFd = ::open(launchLock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
    fd = connectTo(*path);
    auto exited = std::make_shared<std::atomic<bool>>(false);
    if (fd < 0 && launch(name_, exited)) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(launchTimeout());
      while (fd < 0 && !*exited && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fd = connectTo(*path);
      }
      // A second instance that lost the race to serve exits; the first serves.
      if (fd < 0 && *exited) fd = connectTo(*path);
    }
    if (lockFd >= 0) ::close(lockFd);
  }
  if (fd < 0) {
    if (error) *error = connectionError(kIPCConnectionInvalid);
    return false;
  }
  if (adopt(fd)) return true;
  ::close(fd);
  return false;
}

void Connection::resume() {
  {
    std::lock_guard guard(lock_);
    if (resumed_ || ended_) return;
    resumed_ = true;
  }
  bool connected;
  {
    std::lock_guard guard(lock_);
    connected = fd_ >= 0;  // a listener's connection comes connected
  }
  if (!connected && !connectOrLaunch(nullptr)) {
    end(kIPCConnectionInvalid);
    return;
  }
  startReading();
}

void Connection::startReading() {
  bool invalidated;
  {
    std::lock_guard guard(lock_);
    invalidated = invalidatedHere_;  // while connecting
    if (!invalidated) reading_ = true;
  }
  if (invalidated) {
    end(kIPCConnectionInvalid);
    return;
  }
  std::thread([self = shared_from_this()] { self->readLoop(); }).detach();
}

void Connection::invalidate() {
  int fd;
  bool reading;
  {
    std::lock_guard guard(lock_);
    invalidatedHere_ = true;
    fd = fd_;
    reading = reading_;
  }
  // The reader sees the end and ends the connection; without one, end here.
  if (reading && fd >= 0)
    ::shutdown(fd, SHUT_RDWR);
  else
    end(kIPCConnectionInvalid);
}

void Connection::readLoop() {
  FrameReader reader(maxFrameSize());
  std::vector<std::uint8_t> buffer(64 * 1024);
  int code = kIPCConnectionInvalid;
  while (true) {
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::lock_guard guard(lock_);
      // The peer went away while replies were awaited.
      if (!invalidatedHere_ && !pending_.empty()) code = kIPCConnectionInterrupted;
      break;
    }
    reader.feed(buffer.data(), static_cast<std::size_t>(n));
    while (std::optional<Frame> frame = reader.next()) dispatch(std::move(*frame));
    if (reader.failed()) break;  // a bad frame ends the connection
  }
  ::shutdown(fd_, SHUT_RDWR);
  end(code);
}

void Connection::dispatch(Frame frame) {
  if (frame.kind == FrameKind::Reply) {
    ReplyHandler reply;
    {
      std::lock_guard guard(lock_);
      auto it = pending_.find(frame.id);
      if (it == pending_.end()) return;  // late or unknown: dropped
      reply = std::move(it->second.reply);
      pending_.erase(it);
    }
    queue_->async([reply = std::move(reply), arguments = std::move(frame.arguments)] { reply(arguments); });
    return;
  }
  std::shared_ptr<ExportedObject> exported;
  {
    std::lock_guard guard(lock_);
    exported = exported_;
  }
  if (!exported) return;
  std::function<void(Arguments)> reply;
  if (frame.kind == FrameKind::Call) {
    std::weak_ptr<Connection> weak = weak_from_this();
    auto once = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t id = frame.id;
    reply = [weak, once, id](Arguments arguments) {
      auto self = weak.lock();
      if (!self || once->exchange(true)) return;
      Frame answer{FrameKind::Reply, id, {}, std::move(arguments)};
      Error error;
      if (std::optional<Data> bytes = encodeFrame(answer, maxFrameSize(), &error)) {
        if (!self->write(*bytes)) ::shutdown(self->fd_, SHUT_RDWR);
      } else {
        self->invalidate();  // a reply that cannot travel ends the caller's wait
      }
    };
  }
  queue_->async([exported, selector = std::move(frame.selector), arguments = std::move(frame.arguments),
                 reply = std::move(reply)]() mutable { exported->receive(selector, arguments, std::move(reply)); });
}

bool Connection::write(const Data& bytes) {
  std::lock_guard guard(writeLock_);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void Connection::send(const std::string& selector, Arguments arguments, ReplyHandler reply, ErrorHandler onError) {
  Frame frame{reply ? FrameKind::Call : FrameKind::Message, 0, selector, std::move(arguments)};
  bool open;
  {
    std::lock_guard guard(lock_);
    open = !ended_ && reading_ && !invalidatedHere_;
    if (open && reply) {
      frame.id = nextId_++;
      pending_[frame.id] = Pending{std::move(reply), onError};
    }
  }
  if (!open) {
    if (onError) queue_->async([onError] { onError(connectionError(kIPCConnectionInvalid)); });
    return;
  }
  Error error;
  std::optional<Data> bytes = encodeFrame(frame, maxFrameSize(), &error);
  if (!bytes) {
    {
      std::lock_guard guard(lock_);
      pending_.erase(frame.id);
    }
    if (onError) queue_->async([onError, error] { onError(error); });
    return;
  }
  // A failed write ends the connection through the reader, which then hands
  // this message's error handler its error.
  if (!write(*bytes)) ::shutdown(fd_, SHUT_RDWR);
}

void Connection::end(int code) {
  if (ended_.exchange(true)) return;
  std::map<std::uint64_t, Pending> pending;
  std::function<void()> invalidation, interruption;
  {
    std::lock_guard guard(lock_);
    pending.swap(pending_);
    invalidation = std::move(invalidationHandler_);
    interruption = std::move(interruptionHandler_);
    exported_.reset();
  }
  // Handlers may hold the last references to what owns this connection; they
  // go with the block.
  queue_->async([code, pending = std::move(pending), invalidation = std::move(invalidation),
                 interruption = std::move(interruption)] {
    Error error = connectionError(code);
    for (const auto& [id, message] : pending)
      if (message.onError) message.onError(error);
    if (code == kIPCConnectionInterrupted && interruption) interruption();
    if (invalidation) invalidation();
  });
}

// ---- the listener

std::unique_ptr<Listener> Listener::listen(const std::string& name,
                                           std::function<void(std::shared_ptr<Connection>)> accept, Error* error) {
  std::optional<std::string> path = serviceSocketPath(name, error);
  if (!path || !accept) return nullptr;
  std::unique_ptr<Listener> listener(new Listener());
  listener->path_ = *path;
  listener->lockFd_ = desktop::lockSocketInstance(*path, error);
  if (listener->lockFd_ < 0) return nullptr;
  listener->listenFd_ = desktop::listenOnSocket(*path, error);
  if (listener->listenFd_ < 0 || ::pipe2(listener->stopPipe_, O_CLOEXEC) != 0) return nullptr;
  listener->accept_ = std::move(accept);
  listener->thread_ = std::thread([l = listener.get()] { l->acceptLoop(); });
  return listener;
}

Listener::~Listener() {
  if (thread_.joinable()) {
    char byte = 0;
    (void)::write(stopPipe_[1], &byte, 1);
    thread_.join();
  }
  if (listenFd_ >= 0) {
    ::unlink(path_.c_str());
    ::close(listenFd_);
  }
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
  if (lockFd_ >= 0) ::close(lockFd_);
}

void Listener::acceptLoop() {
  std::string name = foundation::path::deletingPathExtension(foundation::path::lastPathComponent(path_));
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    auto connection = std::shared_ptr<Connection>(new Connection(name));
    // Only the user's own processes may use the service.
    if (!connection->adopt(fd)) {
      ++refused_;  // counted before the peer can see the end
      ::close(fd);
      continue;
    }
    accept_(connection);
  }
}

}  // namespace ipc
