// The URL-delivery listener on its run loop.
#include "desktop/detail/url_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "desktop/log.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"
#include "foundation/strings.h"
#include "foundation/timer.h"

namespace desktop::detail {

using foundation::DescriptorEvents;

namespace {
// How long accepting pauses after accept failed for want of resources.
constexpr double kAcceptBackOff = 0.1;
}  // namespace

// Receives URLs over a listening socket: each sender writes a four-byte length and that many
// bytes, and gets one zero byte back after delivery. start puts the listening source on the run
// loop, acceptAll makes a Connection for each admitted sender, readFrom fills it as bytes arrive,
// and finish ends it. The connections, the back-off timer and the stop flag have no lock; start
// and stop therefore do their work on the loop, where the callbacks run too.
struct URLListener::Connection {
  int fd = -1;
  ucred peer{};
  std::uint8_t header[4] = {};
  std::size_t headerRead = 0;
  foundation::Data data;
  std::size_t dataRead = 0;
  std::shared_ptr<foundation::RunLoopSource> source;
  std::shared_ptr<foundation::Timer> deadline;
};

URLListener::URLListener(int listenFd, std::shared_ptr<foundation::RunLoop> loop,
                         std::function<void(GetURLEvent)> deliver, std::function<void(const ucred&)> refused)
    : listenFd_(listenFd), loop_(std::move(loop)), deliver_(std::move(deliver)), refused_(std::move(refused)) {}

URLListener::~URLListener() = default;

// Needs a shared_ptr to own the listener already, so this cannot move into the constructor. The
// callback holds only a weak pointer, so the source does not keep the listener alive.
void URLListener::start() {
  std::weak_ptr<URLListener> weak = shared_from_this();
  loop_->performAndWait([this, weak] {
    listenSource_ =
        foundation::RunLoopSource::createForDescriptor(listenFd_, DescriptorEvents::Readable, [weak](DescriptorEvents) {
          if (auto self = weak.lock()) self->acceptAll();
        });
    loop_->addSource(listenSource_, foundation::kDefaultRunLoopMode);
  });
}

void URLListener::stop() {
  loop_->performAndWait([this] {
    // Must come first: finish calls resumeAccepting, which would otherwise turn the listening
    // source on again.
    stopped_ = true;
    if (listenSource_) listenSource_->invalidate();
    if (backOff_) backOff_->invalidate();
    while (!connections_.empty()) finish(connections_.begin()->first, false);
  });
}

void URLListener::acceptAll() {
  while (!stopped_) {
    if (connections_.size() >= kMaxURLConnections) {
      // Resumed when a connection ends; the others wait in the backlog.
      listenSource_->setDescriptorEvents(DescriptorEvents::None);
      return;
    }
    // SOCK_NONBLOCK covers only the new socket. listenFd_ must be non-blocking itself, or this
    // loop would hang here instead of ending with EAGAIN.
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
          // These errors concern one attempt only, so the next connection is tried at once.
          continue;
        case EAGAIN:
          return;
        default:
          // Out of descriptors or memory: the connection stays in the
          // backlog, and the socket stays readable; trying again at once
          // would only spin.
          log(4, foundation::format("Accepting a URL delivery failed (errno %d); pausing.", errno));
          pauseAccepting(kAcceptBackOff);
          return;
      }
    }
    auto c = std::make_unique<Connection>();
    // A Connection does not close its descriptor by itself: the refusal below does it directly,
    // later endings go through finish.
    c->fd = fd;
    socklen_t length = sizeof c->peer;
    // Only the user's own processes may hand us URLs: a URL can make the
    // program quit or act on a device.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c->peer, &length) != 0 || length != sizeof c->peer ||
        c->peer.uid != ::geteuid()) {
      refused_(c->peer);
      ::close(fd);
      continue;
    }
    std::weak_ptr<URLListener> weak = shared_from_this();
    c->source =
        foundation::RunLoopSource::createForDescriptor(fd, DescriptorEvents::Readable, [weak, fd](DescriptorEvents) {
          if (auto self = weak.lock()) self->readFrom(fd);
        });
    // A slow or stuck sender cannot hold a connection for long.
    c->deadline =
        foundation::Timer::create(foundation::currentClock().now().addingTimeInterval(kURLConnectionTimeLimit), 0,
                                  false, [weak, fd](foundation::Timer&) {
                                    if (auto self = weak.lock()) self->finish(fd, false);
                                  });
    loop_->addSource(c->source, foundation::kDefaultRunLoopMode);
    loop_->addTimer(c->deadline, foundation::kDefaultRunLoopMode);
    // Both callbacks look the connection up by fd. They run from the loop, so not before this
    // entry is in place.
    connections_.emplace(fd, std::move(c));
  }
}

void URLListener::pauseAccepting(double seconds) {
  listenSource_->setDescriptorEvents(DescriptorEvents::None);
  if (backOff_) backOff_->invalidate();
  std::weak_ptr<URLListener> weak = shared_from_this();
  backOff_ = foundation::Timer::create(foundation::currentClock().now().addingTimeInterval(seconds), 0, false,
                                       [weak](foundation::Timer& timer) {
                                         // Has to happen before resumeAccepting, which would take
                                         // a still valid timer for a running pause.
                                         timer.invalidate();  // the pause is over
                                         if (auto self = weak.lock()) self->resumeAccepting();
                                       });
  loop_->addTimer(backOff_, foundation::kDefaultRunLoopMode);
}

// Called both when a connection ends and when a pause is over. It need not check the connection
// limit, as acceptAll does so first and pauses again.
void URLListener::resumeAccepting() {
  if (stopped_) return;
  if (backOff_ && backOff_->isValid()) return;  // still backing off
  listenSource_->setDescriptorEvents(DescriptorEvents::Readable);
}

// Reads until the socket has no more for now; the counters in the Connection let the next call go
// on in the middle of the header or the data.
void URLListener::readFrom(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  for (;;) {
    void* into;
    std::size_t want;
    if (c.headerRead < sizeof c.header) {
      into = c.header + c.headerRead;
      want = sizeof c.header - c.headerRead;
    } else {
      into = c.data.data() + c.dataRead;
      want = c.data.size() - c.dataRead;
    }
    // An announced length of 0 leaves nothing to read. Skipping recv keeps its 0 from looking like
    // a closed connection, and an empty URL is delivered.
    ssize_t n = want ? ::recv(fd, into, want, 0) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (want && n <= 0) {
      finish(fd, false);  // closed before the whole URL came
      return;
    }
    if (c.headerRead < sizeof c.header) {
      c.headerRead += static_cast<std::size_t>(n);
      if (c.headerRead < sizeof c.header) continue;
      // The length comes with its highest byte first: 0, 0, 1, 2 means 258. The casts keep the
      // shift by 24 out of the sign bit of an int.
      std::uint32_t size = (std::uint32_t(c.header[0]) << 24) | (std::uint32_t(c.header[1]) << 16) |
                           (std::uint32_t(c.header[2]) << 8) | std::uint32_t(c.header[3]);
      // Checked before the resize, so the announced length cannot make the buffer larger than the
      // limit.
      if (size > kMaxURLEventSize) {
        log(4, foundation::format("Dropped a URL of %u bytes from process %d.", size, static_cast<int>(c.peer.pid)));
        finish(fd, false);
        return;
      }
      c.data.resize(size);
      continue;
    }
    c.dataRead += static_cast<std::size_t>(n);
    if (c.dataRead < c.data.size()) continue;
    // Delivery comes before the answer, so the byte tells the sender that deliver_ has returned.
    // The data is moved away here and must not be used afterwards.
    deliver_(GetURLEvent(std::move(c.data), c.peer.uid, c.peer.pid));
    finish(fd, true);
    return;
  }
}

// A second call for the same fd finds no entry and does nothing. The Connection is destroyed on
// return, so readFrom must leave at once after calling this.
void URLListener::finish(int fd, bool answer) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  std::unique_ptr<Connection> c = std::move(it->second);
  connections_.erase(it);
  // Source and timer go before the descriptor is closed: the system may give the same number to
  // the next connection, and an old callback would then act on that one.
  c->source->invalidate();
  c->deadline->invalidate();
  if (answer) {
    std::uint8_t ok = 0;
    // One byte into a socket nothing was written to yet: it always fits.
    (void)!::send(fd, &ok, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::close(fd);
  // Accepting may have paused at the limit of connections.
  resumeAccepting();
}

}  // namespace desktop::detail
