// Messages over per-user Unix sockets: the listener on its run loop, and the
// sender's connect, send and receive.
#include "desktop/message_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/application_registry.h"
#include "desktop/log.h"
#include "desktop/status.h"
#include "foundation/clock.h"
#include "foundation/path_utils.h"
#include "foundation/run_loop.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "foundation/timer.h"

namespace desktop {

using foundation::DescriptorEvents;
namespace fpath = foundation::path;

namespace {

// How long accepting pauses after accept failed for want of resources.
constexpr double kAcceptBackOff = 0.1;

bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, a path of 107
  // characters passes and one of 108 is refused instead of being cut short.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Writes everything; a listener that went away is a failure (EPIPE), never
// a SIGPIPE.
bool sendAll(int fd, const void* bytes, std::size_t size) {
  auto* p = static_cast<const std::uint8_t*>(bytes);
  // send may take only part of the bytes, so the loop moves on by what was taken. On a socket from
  // connectToListener, a send that hits its time limit returns -1 with EAGAIN and ends here as a
  // failure.
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> privateSocketPath(std::string_view folder, const std::string& bundleIdentifier,
                                             foundation::Error* error) {
  // The identifier becomes the socket's file name, so it is checked before any path is built or
  // folder created.
  if (!isValidBundleIdentifier(bundleIdentifier)) {
    failWith(error, kDesktopParameterError, "\"" + bundleIdentifier + "\" is no bundle identifier.");
    return std::nullopt;
  }
  auto runtime = foundation::standard_paths::runtimeDirectory(error);
  if (!runtime) return std::nullopt;
  std::string directory = fpath::appendingPathComponent(*runtime, std::string(folder));
  if (!foundation::standard_paths::ensurePrivateDirectory(directory, error)) return std::nullopt;
  std::string path = fpath::appendingPathComponent(directory, bundleIdentifier + ".sock");
  sockaddr_un address;
  // The address is filled in only to test the length; a path that is too long is reported here,
  // before anyone tries to bind or connect.
  if (!fillAddress(path, address)) {
    failWith(error, kDesktopParameterError, "The socket path \"" + path + "\" is too long.");
    return std::nullopt;
  }
  return path;
}

// Makes sure one process serves a socket by locking a file beside it: "a.sock" is guarded by
// "a.lock". The caller must keep the returned descriptor open for as long as it serves, since
// closing it gives up the lock. The kernel also drops the lock when the process dies, so a crash
// leaves nothing to clear up.
int lockSocketInstance(const std::string& socketPath, foundation::Error* error) {
  std::string lockPath = fpath::deletingPathExtension(socketPath) + ".lock";
  // Close-on-exec matters here: a launched program that inherited the descriptor would share the
  // lock and keep it held after we quit.
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    failWith(error, kDesktopRegistryWriteError, "Cannot open \"" + lockPath + "\".", errno);
    return -1;
  }
  // Without LOCK_NB a second instance would hang here until the first one ended, instead of
  // reporting that the socket is served.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    failWith(error, kDesktopNotListeningError, "Another process serves \"" + socketPath + "\".");
    return -1;
  }
  return fd;
}

int listenOnSocket(const std::string& socketPath, foundation::Error* error) {
  // Holding the lock, any socket file left is from an instance that ended.
  ::unlink(socketPath.c_str());
  sockaddr_un address;
  if (!fillAddress(socketPath, address)) {
    failWith(error, kDesktopParameterError, "The socket path \"" + socketPath + "\" is too long.");
    return -1;
  }
  // The socket must be non-blocking because acceptAll accepts until EAGAIN; a blocking one would
  // stall the run loop once the backlog is empty.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    // errno is saved first because close may overwrite it.
    int e = errno;
    if (fd >= 0) ::close(fd);
    failWith(error, kDesktopRegistryWriteError, "Cannot listen on \"" + socketPath + "\".", e);
    return -1;
  }
  return fd;
}

// ---- one connection

MessageConnection::MessageConnection(std::weak_ptr<MessageListener> listener, int fd, ucred peer)
    : listener_(std::move(listener)), fd_(fd), peer_(peer) {}

MessageConnection::~MessageConnection() { closeSilently(); }

// Ends the connection without telling the listener, for callers that deal with the connection map
// themselves. The state changes first, so a second call does nothing and the descriptor is closed
// just once; its number may soon belong to something else. The source and timer are invalidated
// before the close for the same reason. The hang-up handler is dropped uncalled, since it reports
// only the sender going away.
void MessageConnection::closeSilently() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  hangUp_ = nullptr;
  if (source_) source_->invalidate();
  if (deadline_) deadline_->invalidate();
  ::close(fd_);
}

void MessageConnection::close() {
  if (state_ == State::Closed) return;
  int fd = fd_;
  auto keep = shared_from_this();  // the listener's map may hold the last reference
  closeSilently();
  // Leaving the listener's map frees a place, which lets accepting resume if it had paused at the
  // limit.
  if (auto listener = listener_.lock()) listener->forget(fd);
}

void MessageConnection::answer(foundation::Data bytes) {
  // Only the first answer counts; a later one, or one for a connection that has ended, is ignored.
  if (state_ == State::Closed || state_ == State::Writing) return;
  auto listener = listener_.lock();
  if (!listener) return close();
  output_ = std::move(bytes);
  written_ = 0;
  state_ = State::Writing;
  // Writing is tried at once, so a short answer is usually sent and the connection closed before
  // this call returns. The loop takes over only when the socket's buffer is full.
  listener->writeTo(shared_from_this());
}

// ---- the listener

MessageListener::MessageListener(int listenFd, std::shared_ptr<foundation::RunLoop> loop, std::string mode,
                                 MessageListenerLimits limits, Handlers handlers)
    : listenFd_(listenFd), loop_(std::move(loop)), mode_(std::move(mode)), limits_(limits),
      handlers_(std::move(handlers)) {}

MessageListener::~MessageListener() {
  // Connections are closed silently so that nothing erases from the map while it is being walked.
  for (auto& [fd, c] : connections_) c->closeSilently();
}

void MessageListener::start() {
  // shared_from_this needs a shared_ptr that already owns the listener, so this cannot be done in
  // the constructor. The source's callback holds only the weak pointer and does not keep the
  // listener alive.
  std::weak_ptr<MessageListener> weak = shared_from_this();
  loop_->performAndWait([this, weak] {
    listenSource_ =
        foundation::RunLoopSource::createForDescriptor(listenFd_, DescriptorEvents::Readable, [weak](DescriptorEvents) {
          if (auto self = weak.lock()) self->acceptAll();
        });
    loop_->addSource(listenSource_, mode_);
  });
}

void MessageListener::stop() {
  auto self = shared_from_this();
  loop_->performAndWait([self] {
    // The flag ends a running accept loop and keeps resumeAccepting from touching the invalidated
    // source. The listening descriptor itself stays open; closing it is left to whoever passed it
    // in.
    self->stopped_ = true;
    if (self->listenSource_) self->listenSource_->invalidate();
    if (self->backOff_) self->backOff_->invalidate();
    // The map is emptied before the connections close, so nothing reached from closing finds a
    // half-cleared entry.
    auto connections = std::move(self->connections_);
    self->connections_.clear();
    for (auto& [fd, c] : connections) c->closeSilently();
  });
}

void MessageListener::acceptAll() {
  while (!stopped_) {
    // With a limit of 4, a fifth sender can still connect but stays in the kernel's backlog until
    // forget() removes one of the four.
    if (connections_.size() >= limits_.maxConnections) {
      // Resumed when a connection ends; the others wait in the backlog.
      listenSource_->setDescriptorEvents(DescriptorEvents::None);
      return;
    }
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      switch (errno) {
        // These errors concern one attempt or one connection that broke off early; the next in the
        // backlog may be fine.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
          continue;
        // The backlog is empty; the source calls again when someone connects.
        case EAGAIN:
          return;
        default:
          // Out of descriptors or memory: the connection stays in the
          // backlog, and the socket stays readable; trying again at once
          // would only spin.
          log(4, foundation::format("Accepting a connection failed (errno %d); pausing.", errno));
          pauseAccepting(kAcceptBackOff);
          return;
      }
    }
    // The kernel fills this in for the process that connected, so the sender cannot choose the
    // values. If the query fails, the structure may still be all zeros when the refused handler
    // gets it.
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only the user's own processes may talk to us: what they send can make
    // the program act for the user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        peer.uid != ::geteuid()) {
      if (handlers_.refused) handlers_.refused(peer);
      ::close(fd);
      continue;
    }
    auto c = std::shared_ptr<MessageConnection>(new MessageConnection(weak_from_this(), fd, peer));
    // The connection owns its source, and the source owns this callback. A strong pointer in it
    // would form a cycle that keeps the connection alive.
    std::weak_ptr<MessageConnection> weak = c;
    std::weak_ptr<MessageListener> self = weak_from_this();
    c->source_ = foundation::RunLoopSource::createForDescriptor(fd, DescriptorEvents::Readable,
                                                                [self, weak](DescriptorEvents events) {
                                                                  auto listener = self.lock();
                                                                  auto connection = weak.lock();
                                                                  if (listener && connection)
                                                                    listener->serve(connection, events);
                                                                });
    loop_->addSource(c->source_, mode_);
    connections_.emplace(fd, c);
    // A slow or stuck sender cannot hold a connection for long.
    startDeadline(c);
  }
}

void MessageListener::startDeadline(const std::shared_ptr<MessageConnection>& c) {
  // A connection has one deadline at a time: the first runs from accepting, and writeTo starts a
  // new one when an answer cannot go out in one go.
  if (c->deadline_) c->deadline_->invalidate();
  std::weak_ptr<MessageConnection> weak = c;
  c->deadline_ = foundation::Timer::create(foundation::currentClock().now().addingTimeInterval(limits_.timeLimit), 0,
                                           false, [weak](foundation::Timer&) {
                                             // Running out of time closes the connection like any
                                             // other end, without calling the hang-up handler.
                                             if (auto connection = weak.lock()) connection->close();
                                           });
  loop_->addTimer(c->deadline_, mode_);
}

void MessageListener::pauseAccepting(double seconds) {
  // The source is muted, not invalidated, so that resumeAccepting can switch it on again.
  listenSource_->setDescriptorEvents(DescriptorEvents::None);
  if (backOff_) backOff_->invalidate();
  std::weak_ptr<MessageListener> weak = shared_from_this();
  backOff_ = foundation::Timer::create(foundation::currentClock().now().addingTimeInterval(seconds), 0, false,
                                       [weak](foundation::Timer& timer) {
                                         // This has to come first: resumeAccepting returns early
                                         // while the back-off timer is valid, and accepting would
                                         // stay off.
                                         timer.invalidate();  // the pause is over
                                         if (auto self = weak.lock()) self->resumeAccepting();
                                       });
  loop_->addTimer(backOff_, mode_);
}

void MessageListener::resumeAccepting() {
  if (stopped_ || !listenSource_) return;
  // A connection that ends during the pause also gets here through forget(), and must not cut the
  // pause short. The timer calls again when it is over.
  if (backOff_ && backOff_->isValid()) return;  // still backing off
  listenSource_->setDescriptorEvents(DescriptorEvents::Readable);
}

void MessageListener::forget(int fd) {
  connections_.erase(fd);
  // Accepting may have paused at the limit of connections.
  resumeAccepting();
}

void MessageListener::serve(const std::shared_ptr<MessageConnection>& c, DescriptorEvents events) {
  // One source serves the whole life of a connection, so the state decides what an event means:
  // more of the message, a sign that the sender left, or room for more of the answer.
  switch (c->state_) {
    case MessageConnection::State::Reading: return readFrom(c);
    case MessageConnection::State::Waiting: return watchForHangUp(c, events);
    case MessageConnection::State::Writing: return writeTo(c);
    case MessageConnection::State::Closed: return;
  }
}

// Takes in a 4-byte big-endian length and then that many bytes. The counters live in the
// connection, so a message arriving in pieces is picked up where the last event left off. The loop
// ends when the socket has nothing more, the connection closes or the message is complete.
void MessageListener::readFrom(const std::shared_ptr<MessageConnection>& c) {
  for (;;) {
    void* into;
    std::size_t want;
    if (c->headerRead_ < sizeof c->header_) {
      into = c->header_ + c->headerRead_;
      want = sizeof c->header_ - c->headerRead_;
    } else {
      into = c->message_.data() + c->messageRead_;
      want = c->message_.size() - c->messageRead_;
    }
    // For an empty message nothing is wanted. Calling recv for zero bytes would return 0, which
    // looks like a closed connection, so the call is skipped and the empty message is delivered
    // below.
    ssize_t n = want ? ::recv(c->fd_, into, want, 0) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (want && n <= 0) return c->close();  // closed before the whole message came
    if (c->headerRead_ < sizeof c->header_) {
      c->headerRead_ += static_cast<std::size_t>(n);
      if (c->headerRead_ < sizeof c->header_) continue;
      // The header bytes 00 00 01 2C give 0x012C, a message of 300 bytes.
      std::uint32_t size = (std::uint32_t(c->header_[0]) << 24) | (std::uint32_t(c->header_[1]) << 16) |
                           (std::uint32_t(c->header_[2]) << 8) | std::uint32_t(c->header_[3]);
      // The test comes before the resize, so a sender cannot make us allocate more than the limit
      // by announcing a huge size. A message of exactly the limit passes.
      if (size > limits_.maxMessageSize) {
        log(4, foundation::format("Dropped a message of %u bytes from process %d.", size, static_cast<int>(c->peer_.pid)));
        // No more is read: the receiver may answer at once, or it closes.
        c->state_ = MessageConnection::State::Waiting;
        // The unread body would keep the socket readable, and watchForHangUp would take its first
        // byte as the sender's end.
        c->source_->setDescriptorEvents(DescriptorEvents::None);
        if (handlers_.oversized) handlers_.oversized(size, c);
        // A handler that answered has moved the state on to Writing or Closed; still Waiting means
        // it did not, and the connection ends now.
        if (c->state_ == MessageConnection::State::Waiting) c->close();
        return;
      }
      c->message_.resize(size);
      continue;
    }
    c->messageRead_ += static_cast<std::size_t>(n);
    if (c->messageRead_ < c->message_.size()) continue;
    // Whole: no time limit while the receiver works on it; reading on only
    // tells when the sender goes away.
    c->state_ = MessageConnection::State::Waiting;
    if (c->deadline_) c->deadline_->invalidate();
    // The bytes are moved out, so the connection does not hold on to them while it waits for an
    // answer. The handler may keep the connection and answer later.
    foundation::Data message = std::move(c->message_);
    c->message_ = {};
    if (handlers_.message) handlers_.message(std::move(message), c);
    else c->close();
    return;
  }
}

void MessageListener::watchForHangUp(const std::shared_ptr<MessageConnection>& c, DescriptorEvents events) {
  if (!hasEvent(events, DescriptorEvents::Readable) && !hasEvent(events, DescriptorEvents::Error)) return;
  std::uint8_t byte;
  // One byte is enough to tell the cases apart: 0 means the sender closed its side, 1 means it
  // sent something beyond its message. A sender must therefore keep its writing side open until
  // the answer has come; shutting it down early counts as leaving.
  ssize_t n = ::recv(c->fd_, &byte, 1, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // The end of the connection, an error, or more than one message: the
  // sender is gone as far as this message goes.
  auto handler = std::move(c->hangUp_);
  // Closing clears hangUp_, which is why the handler was moved out beforehand. It runs after the
  // close, so an answer attempted from inside it does nothing.
  c->close();
  if (handler) handler();
}

// Called first from answer() and then by the loop whenever the socket takes more; written_
// remembers how far it got. The close at the end marks the end of the answer for the receiver, and
// an empty answer is just that close.
void MessageListener::writeTo(const std::shared_ptr<MessageConnection>& c) {
  while (c->written_ < c->output_.size()) {
    ssize_t n = ::send(c->fd_, c->output_.data() + c->written_, c->output_.size() - c->written_,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The rest when the sender reads; it has the time limit to.
      if (c->source_->descriptorEvents() != DescriptorEvents::Writable) {
        // Done only on the first full buffer. Restarting the deadline on later events would let a
        // receiver that reads a little at a time hold the connection indefinitely.
        c->source_->setDescriptorEvents(DescriptorEvents::Writable);
        startDeadline(c);
      }
      return;
    }
    if (n <= 0) return c->close();  // the sender went away
    c->written_ += static_cast<std::size_t>(n);
  }
  c->close();
}

// ---- the sending side

int connectToListener(const std::string& socketPath, std::chrono::milliseconds timeLimit, foundation::Error* error) {
  sockaddr_un address;
  if (!fillAddress(socketPath, address)) {
    failWith(error, kDesktopParameterError, "The socket path \"" + socketPath + "\" is too long.");
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failWith(error, kDesktopDeliveryRefusedError, "Cannot make a socket.", errno);
    return -1;
  }
  // A limit of 1500 ms splits into 1 second and 500000 microseconds. A limit of 0 gives a zero
  // timeval, which to the kernel means no limit at all. The options are set before connecting
  // because on Linux the send limit also bounds a connect that waits on a full backlog.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeLimit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeLimit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Saved before close can change it, so the error carries the reason connect gave.
    int e = errno;
    ::close(fd);
    failWith(error, kDesktopNotListeningError, "Nothing listens on \"" + socketPath + "\".", e);
    return -1;
  }
  return fd;
}

bool sendMessage(int fd, const void* bytes, std::size_t size) {
  // The header has room for 32 bits of length; a larger size would be cut off and the receiver
  // would misread where the message ends.
  if (size > 0xFFFFFFFFu) {
    errno = EMSGSIZE;
    return false;
  }
  auto length = static_cast<std::uint32_t>(size);
  // Highest byte first, as readFrom puts it together: 300 becomes 00 00 01 2C.
  std::uint8_t header[4] = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  // After a failure part of the message may already be out, so the descriptor cannot be used for
  // another one.
  return sendAll(fd, header, sizeof header) && sendAll(fd, bytes, size);
}

// Fills the whole buffer or fails. The deadline is a fixed point in time for all the bytes
// together, so a peer sending one byte now and then cannot stretch it.
bool receiveBytes(int fd, void* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    // The remainder is cut to whole milliseconds, so less than one millisecond left already counts
    // as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    pollfd pfd{fd, POLLIN, 0};
    // Capping the wait at a minute keeps a distant deadline within poll's int; when the minute
    // passes, the loop works out the remaining time and waits again.
    int ready = ::poll(&pfd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    // poll can report a socket ready with nothing to read after all; MSG_DONTWAIT turns that into
    // EAGAIN and another round instead of a block past the deadline.
    ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // A result of 0 means the peer closed before all the bytes came; errno is not set in that
    // case.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace desktop
