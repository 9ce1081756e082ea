// The "IP" plug-in's channel over TCP.
#include "coreplugins/IP/ADMIPDataChannel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/device/ADMServiceInfo.h"
#include "core/device/DMServiceKeys.h"
#include "foundation/class_registry.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"

using foundation::Date;
using foundation::DescriptorEvents;
using foundation::RunLoop;

namespace {

const foundation::ClassRegistration<ADMIPDataChannel> kClass{
    {.name = "ADMIPDataChannel", .superclass = "ADMDuplexDataChannelBase", .protocols = {"IDMDuplexDataChannelBase"}}};

const std::string kSyncReadMode = "com.qx.dmf.IP.sync.read";
const std::string kSyncWriteMode = "com.qx.dmf.IP.sync.write";
const std::string kWorkerMode = "com.qx.dmf.IP.worker";

// One descriptor source per thread and direction, kept on the thread's run
// loop in a private mode of its own between waits, so that a transfer of
// many blocks costs one poll per wait rather than a source made and removed.
struct DMSyncWaiter {
  int fd = -1;
  bool sawError = false;  // the source then pauses itself: make a new one
  std::shared_ptr<foundation::RunLoopSource> source;
  ~DMSyncWaiter() {
    if (source) source->invalidate();
  }
};

// Waits on the calling thread's run loop, in a private mode, until the
// descriptor is ready for the events or the deadline passes.
void waitForDescriptor(int fd, DescriptorEvents events, Date deadline) {
  thread_local DMSyncWaiter waiters[2];
  const bool writing = events == DescriptorEvents::Writable;
  DMSyncWaiter& waiter = waiters[writing ? 1 : 0];
  const std::string& mode = writing ? kSyncWriteMode : kSyncReadMode;
  std::shared_ptr<RunLoop> loop = RunLoop::current();
  if (!waiter.source || waiter.fd != fd || waiter.sawError || !waiter.source->isValid()) {
    if (waiter.source) waiter.source->invalidate();
    waiter.fd = fd;
    waiter.sawError = false;
    waiter.source = foundation::RunLoopSource::createForDescriptor(fd, events, [&waiter](DescriptorEvents found) {
      if (foundation::hasEvent(found, DescriptorEvents::Error)) waiter.sawError = true;
    });
    loop->addSource(waiter.source, mode);
  }
  loop->runMode(mode, deadline, true);
}

Date deadlineOf(const ADMConnectionProviderAsyncTicket& ticket) {
  if (ticket.timeout() < 0) return Date::distantFuture();
  return Date::now().addingTimeInterval((static_cast<double>(ticket.timeout()) - ticket.elapsedTime()) / 1e6);
}

std::int32_t statusOfErrno(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN ? kDMProviderClosed : kDMIPSocketError;
}

std::optional<int> portIn(const foundation::Value& value) {
  if (value.isNull()) return std::nullopt;
  std::int64_t port = value.integerValue(-1);
  if (port <= 0 || port > 65535) return std::nullopt;
  return static_cast<int>(port);
}

}  // namespace

std::optional<int> DMIPPortForChannelName(const std::string& channelName) {
  const char* setting = std::getenv("QX_DMF_IP_CHANNEL_PORTS");
  std::string table = setting && *setting ? setting : "Print=9100;IPP=631;Embedded Web Server=80";
  std::size_t start = 0;
  while (start <= table.size()) {
    std::size_t end = table.find(';', start);
    if (end == std::string::npos) end = table.size();
    std::string entry = table.substr(start, end - start);
    std::size_t equals = entry.rfind('=');
    if (equals != std::string::npos && entry.substr(0, equals) == channelName)
      return portIn(foundation::Value(entry.substr(equals + 1)));
    start = end + 1;
  }
  return std::nullopt;
}

// ---- the channel

std::int32_t ADMIPDataChannel::createAndOpenProviderWithTimeout(double seconds) {
  std::shared_ptr<ADMServiceInfo> info = serviceInfo();
  foundation::Dictionary params = info->connectionParams();
  std::string host;
  for (const char* key : {kIPAddressParam, kHostNameParam})
    if (const std::string* text = params.get(key).string(); text && !text->empty()) {
      host = *text;
      break;
    }
  std::optional<int> port = portIn(params.get(kIPPortParam));
  if (!port) port = DMIPPortForChannelName(name());
  if (host.empty() || !port) return kDMProviderInvalidArgument;
  auto provider = std::make_shared<ADMIPConnectionProvider>();
  if (!provider->initWithParent(this, nullptr, info->device())) return kDMProviderInvalidArgument;
  provider->setEndpoint(host, *port, seconds);
  setProvider(provider);
  return provider->open();
}

// ---- the provider

ADMIPConnectionProvider::~ADMIPConnectionProvider() {
  stop();  // the run step is this class's
  if (int fd = socket_.current(); fd >= 0) ::close(fd);
}

void ADMIPConnectionProvider::setEndpoint(std::string host, int port, double openTimeout) {
  host_ = std::move(host);
  port_ = port;
  openTimeout_ = openTimeout;
}

bool ADMIPConnectionProvider::isOpen() const { return socket_.isOpen(); }

std::int32_t ADMIPConnectionProvider::performOpen() {
  Date deadline = Date::now().addingTimeInterval(openTimeout_);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 || !found)
    return kDMIPSocketError;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      while (Date::now() < deadline) {
        waitForDescriptor(fd, DescriptorEvents::Writable, deadline);
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0) break;
      }
      int error = ETIMEDOUT;
      socklen_t length = sizeof error;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      rc = error == 0 ? 0 : -1;
    }
    if (rc != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return kDMIPSocketError;
  socket_.open(fd);
  setMaxReadPacketSize(kPacketSize);
  setMaxWritePacketSize(kPacketSize);
  return 0;
}

std::int32_t ADMIPConnectionProvider::performClose() {
  // Wakes a transfer waiting on the socket on a calling thread; the socket is
  // closed once none uses it.
  if (auto fd = socket_.close([](int open) { ::shutdown(open, SHUT_RDWR); })) ::close(*fd);
  return 0;
}

std::int32_t ADMIPConnectionProvider::cancelStatus() const {
  return parent()->shouldClose() ? kDMProviderClosed : kDMIPCanceled;
}

std::int32_t ADMIPConnectionProvider::step(ADMConnectionProviderAsyncTicket& ticket, bool isRead, int fd) {
  auto* bytes = static_cast<std::uint8_t*>(ticket.data());
  // A scheduled read reports each packet as it comes: its copies for the
  // delegate stay small enough to reuse heap blocks.
  const bool packetwise = isRead && (ticket.arg() == 0 || !ticket.isSynchronous());
  while (ticket.offset() < ticket.size()) {
    std::uint64_t left = ticket.size() - ticket.offset();
    if (packetwise) left = std::min(left, kPacketSize);
    ssize_t n = isRead ? ::recv(fd, bytes + ticket.offset(), left, 0)
                       : ::send(fd, bytes + ticket.offset(), left, MSG_NOSIGNAL);
    if (n > 0) {
      ticket.setOffset(ticket.offset() + static_cast<std::uint64_t>(n));
      if (packetwise) return 0;  // takes what arrives, or reports it
      continue;
    }
    if (n == 0 && isRead) return kDMProviderClosed;  // the peer closed
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
    return statusOfErrno(errno);
  }
  return 0;
}

std::int32_t ADMIPConnectionProvider::transferOnCallingThread(ADMConnectionProviderAsyncTicket& ticket, bool isRead) {
  int fd = socket_.enter();
  if (fd < 0) return kDMProviderClosed;
  std::int32_t status;
  for (;;) {
    status = step(ticket, isRead, fd);
    if (status != 1) break;
    if (isRead ? parent()->shouldCancelRead() : parent()->shouldCancelWrite()) {
      status = cancelStatus();
      break;
    }
    if (ticket.hasTimedOut()) {
      status = kDMProviderTimedOut;
      break;
    }
    waitForDescriptor(fd, isRead ? DescriptorEvents::Readable : DescriptorEvents::Writable, deadlineOf(ticket));
  }
  socket_.leave();
  return status;
}

std::int32_t ADMIPConnectionProvider::performRead() { return transferOnCallingThread(readTicket(), true); }
std::int32_t ADMIPConnectionProvider::performWrite() { return transferOnCallingThread(writeTicket(), false); }

void ADMIPConnectionProvider::wakeWorker() {
  std::shared_ptr<foundation::RunLoopSource> wake;
  {
    std::lock_guard guard(wakeLock_);
    wake = wake_;
  }
  if (wake) wake->signal();
}

void ADMIPConnectionProvider::ticketFilled(ADMConnectionProviderAsyncTicket&) { wakeWorker(); }

void ADMIPConnectionProvider::signalForStop() {
  ADMConnectionProvider::signalForStop();
  wakeWorker();
}

bool ADMIPConnectionProvider::serve(ADMConnectionProviderAsyncTicket& ticket, bool isRead, int fd) {
  for (;;) {
    // Tickets of synchronous transfers on calling threads are theirs.
    if (!ticket.isBusy() || ticket.signal() == ADMConnectionProviderAsyncTicket::noWaiterSignal()) return false;
    if (isRead ? parent()->shouldCancelRead() : parent()->shouldCancelWrite()) {
      notifyParentOnTicket(&ticket, cancelStatus());
      return false;
    }
    std::int32_t status = step(ticket, isRead, fd);
    const bool waited = ticket.isSynchronous();
    if (status == 1) {
      if (!waited && ticket.offset() > ticket.reported()) notifyParentOnTicket(&ticket, 0);  // a block's progress
      if (ticket.hasTimedOut()) {
        notifyParentOnTicket(&ticket, kDMProviderTimedOut);
        return false;
      }
      return true;
    }
    if (waited || status != 0) {
      notifyParentOnTicket(&ticket, status);
      return false;
    }
    notifyParentOnTicket(&ticket, 0);  // a block, or the end of a transfer of a given length
  }
}

void* ADMIPConnectionProvider::run() {
  std::shared_ptr<RunLoop> loop = RunLoop::current();
  const int fd = socket_.current();
  std::shared_ptr<foundation::RunLoopSource> wake = foundation::RunLoopSource::create([] {});
  {
    std::lock_guard guard(wakeLock_);
    wake_ = wake;
  }
  // Start-up first: the starting thread holds the provider's lock meanwhile.
  if (std::shared_ptr<IDMLock> gate = context().lock()) {
    if (fd < 0) context().setLock(nullptr);
    gate->unlock();
  }
  if (fd < 0) return nullptr;
  auto socket = foundation::RunLoopSource::createForDescriptor(fd, DescriptorEvents::None, [](DescriptorEvents) {});
  // Timers never end a run: the deadline timer ends it through the wake source.
  auto timer = foundation::Timer::create(Date::distantFuture(), 1e9, true, [wake](foundation::Timer&) { wake->signal(); });
  loop->addSource(wake, kWorkerMode);
  loop->addSource(socket, kWorkerMode);
  loop->addTimer(timer, kWorkerMode);
  while (!shouldStop()) {
    DescriptorEvents events = DescriptorEvents::None;
    Date deadline = Date::distantFuture();
    lock();
    if (serve(readTicket(), true, fd)) {
      events = events | DescriptorEvents::Readable;
      deadline = std::min(deadline, deadlineOf(readTicket()));
    }
    if (serve(writeTicket(), false, fd)) {
      events = events | DescriptorEvents::Writable;
      deadline = std::min(deadline, deadlineOf(writeTicket()));
    }
    unlock();
    if (shouldStop()) break;
    socket->setDescriptorEvents(events);
    timer->setFireDate(deadline);
    loop->runMode(kWorkerMode, Date::distantFuture(), true);
  }
  socket->invalidate();
  timer->invalidate();
  {
    std::lock_guard guard(wakeLock_);
    wake_.reset();
  }
  wake->invalidate();
  return nullptr;
}
