// Service connections: connecting (and starting the service on demand),
// serving a connection's descriptor on a run loop (frames in, replies and
// calls out, time limits), the end of a connection, and the listener of a
// service.
#include "ipc/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "desktop/log.h"
#include "desktop/message_listener.h"
#include "foundation/clock.h"
#include "foundation/path_utils.h"
#include "foundation/strings.h"
#include "foundation/timer.h"
#include "ipc/detail/service_thread.h"
#include "ipc/detail/settings.h"

extern char** environ;

namespace ipc {

using foundation::Data;
using foundation::Date;
using foundation::DescriptorEvents;
using foundation::Error;

namespace {

inline constexpr const char* kServicesSocketFolder = "qx-services";
// A sender waits while more than this waits to be written to the peer.
constexpr std::uint64_t kOutputHighWater = 8u * 1024 * 1024;
// What one pass of the run loop reads from one connection before it yields.
constexpr int kReadsPerPass = 16;
constexpr std::size_t kReadChunk = 64 * 1024;
// How long accepting pauses after accept failed for want of resources.
constexpr double kAcceptBackOff = 0.1;

Error connectionError(int code) {
  const char* text = code == kIPCConnectionInterrupted ? "The connection was interrupted."
                     : code == kIPCReplyTimedOut       ? "No reply came in time."
                                                       : "The connection is invalid.";
  return Error(kIPCErrorDomain, code, {{foundation::kLocalizedDescriptionKey, text}});
}

double now() { return foundation::currentClock().now().timeIntervalSinceReferenceDate(); }

// How long a client waits for a service it started: the setting
// QX_IPC_LAUNCH_TIMEOUT in seconds, 10 by default.
double launchTimeout() { return detail::secondsSetting("QX_IPC_LAUNCH_TIMEOUT", 10.0, 0, 600); }

bool peerIsOwnUser(int fd, ucred* peer) {
  socklen_t length = sizeof *peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, peer, &length) == 0 && length == sizeof *peer &&
         peer->uid == ::geteuid();
}

// A non-blocking socket connected to the path, or -1. A listener that does
// not accept (its backlog full) is given the frame time limit.
int connectTo(const std::string& path) {
  auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(frameTimeLimit() * 1000));
  int fd = desktop::connectToListener(path, limit);
  if (fd < 0) return -1;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Starts the service program in a process group of its own, with none of
// our files; its pid, or -1 when there is no program of that name.
pid_t launch(const std::string& name) {
  std::string program = foundation::path::appendingPathComponent(servicesFolder(), name);
  if (::access(program.c_str(), X_OK) != 0) return -1;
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
  return status == 0 ? pid : -1;
}

// A service this process started. Its end is seen through a pidfd on the
// connections thread, which reaps it, so no thread waits for it and it never
// lingers as a zombie; where no pidfd can be had, clients reap it the next
// time they look for a service.
struct LaunchedService {
  pid_t pid = -1;
  std::atomic<bool> exited{false};
  std::shared_ptr<foundation::RunLoopSource> source;  // on the connections thread
  int pidfd = -1;
};

// Every service started and not yet reaped, the watched ones too: their
// records are reached from here (never destroyed), not through their
// sources, so nothing cycles and a service still running at exit is simply
// left to run.
struct Launched {
  std::mutex lock;
  std::vector<std::shared_ptr<LaunchedService>> services;
};
Launched& launched() {
  static Launched* all = new Launched;
  return *all;
}

bool reap(LaunchedService& service) {
  int status;
  pid_t r = ::waitpid(service.pid, &status, WNOHANG);
  if (r == service.pid || (r < 0 && errno == ECHILD)) service.exited = true;
  return service.exited;
}

void forget(const LaunchedService* service) {
  std::shared_ptr<LaunchedService> last;  // let go outside the lock
  auto& all = launched();
  std::lock_guard guard(all.lock);
  auto it = std::find_if(all.services.begin(), all.services.end(), [&](const auto& s) { return s.get() == service; });
  if (it == all.services.end()) return;
  last = std::move(*it);
  all.services.erase(it);
}

void reapUnwatchedServices() {
  std::vector<std::shared_ptr<LaunchedService>> reaped;
  auto& all = launched();
  std::lock_guard guard(all.lock);
  std::erase_if(all.services, [&](const std::shared_ptr<LaunchedService>& service) {
    if (service->source || !reap(*service)) return false;
    reaped.push_back(service);
    return true;
  });
}

void watch(const std::shared_ptr<LaunchedService>& service) {
  {
    auto& all = launched();
    std::lock_guard guard(all.lock);
    all.services.push_back(service);
  }
  auto loop = detail::serviceRunLoop();
  service->pidfd = loop ? static_cast<int>(::syscall(SYS_pidfd_open, service->pid, 0)) : -1;
  if (service->pidfd < 0) return;
  // (pidfds are close-on-exec.)
  std::weak_ptr<LaunchedService> weak = service;
  service->source = foundation::RunLoopSource::createForDescriptor(
      service->pidfd, DescriptorEvents::Readable, [weak](DescriptorEvents) {
        auto service = weak.lock();
        if (!service || !reap(*service)) return;
        service->source->invalidate();
        ::close(service->pidfd);
        forget(service.get());
      });
  loop->addSource(service->source, foundation::kDefaultRunLoopMode);
}

// A read buffer per serving thread, not per connection: idle connections
// hold no buffer.
std::vector<std::uint8_t>& readBuffer() {
  thread_local std::vector<std::uint8_t> buffer(kReadChunk);
  return buffer;
}

// Runs work on the loop's thread: at once there, else as a perform; false
// when the loop's thread has ended.
bool onLoop(const std::shared_ptr<foundation::RunLoop>& loop, const std::string& mode, std::function<void()> work) {
  if (loop->isCurrent()) {
    work();
    return true;
  }
  return loop->perform(std::move(work), {mode});
}

// Removes one from a connection's count of calls in service when the last
// copy of a call's reply function goes, answered or not.
struct CallInService {
  std::weak_ptr<Connection> connection;
  std::atomic<int>* count;
  ~CallInService() {
    if (auto alive = connection.lock()) --*count;
  }
};

}  // namespace

std::string servicesFolder() {
  if (const char* path = std::getenv("QX_IPC_SERVICES_PATH"); path && *path) return path;
  return QX_IPC_DEFAULT_SERVICES_DIR;
}

std::optional<std::string> serviceSocketPath(const std::string& name, Error* error) {
  return desktop::privateSocketPath(kServicesSocketFolder, name, error);
}

std::size_t maxServedConnections() { return detail::countSetting("QX_IPC_MAX_CONNECTIONS", 256, 1, 1u << 20); }

double frameTimeLimit() { return detail::secondsSetting("QX_IPC_FRAME_TIME_LIMIT", 10.0, 0, 3600); }

ExportedObject::~ExportedObject() = default;

// ---- the connection

Connection::Connection(std::string name, bool launchesService)
    : name_(std::move(name)), launchesService_(launchesService), frameTimeLimit_(frameTimeLimit()),
      queue_(foundation::DispatchQueue::createSerial("ipc." + name_)) {
  lastActivity_ = now();
}

std::shared_ptr<Connection> Connection::connectionWithServiceName(std::string name, bool launchesService) {
  return std::shared_ptr<Connection>(new Connection(std::move(name), launchesService));
}

Connection::~Connection() {
  if (source_) source_->invalidate();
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
  std::lock_guard guard(outputLock_);
  fd_ = fd;
  return true;
}

bool Connection::connectOrLaunch(Error* error) {
  std::optional<std::string> path = serviceSocketPath(name_, error);
  if (!path) return false;
  reapUnwatchedServices();
  int fd = connectTo(*path);
  if (fd < 0 && launchesService_) {
    // One client at a time starts the service: the others wait here and
    // then find it serving.
    std::string launchLock = foundation::path::deletingPathExtension(*path) + ".launch";
    int lockFd = ::open(launchLock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
    fd = connectTo(*path);
    pid_t pid = fd < 0 ? launch(name_) : -1;
    if (pid > 0) {
      auto service = std::make_shared<LaunchedService>();
      service->pid = pid;
      watch(service);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(launchTimeout());
      while (fd < 0 && !service->exited && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fd = connectTo(*path);
        if (fd < 0 && !service->source) reap(*service);
      }
      // A second instance that lost the race to serve exits; the first serves.
      if (fd < 0 && service->exited) fd = connectTo(*path);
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
  bool connected;
  {
    std::lock_guard guard(lock_);
    if (resumed_ || ended_) return;
    resumed_ = true;
  }
  {
    std::lock_guard guard(outputLock_);
    connected = fd_ >= 0;  // a listener's connection comes connected
  }
  if (!connected) {
    Error error;
    loop_ = detail::serviceRunLoop(&error);
    if (!loop_ || !connectOrLaunch(nullptr)) {
      end(kIPCConnectionInvalid);
      return;
    }
  }
  {
    std::lock_guard guard(lock_);
    if (invalidatedHere_) {  // while connecting
      end(kIPCConnectionInvalid);
      return;
    }
    started_ = true;
  }
  start();
}

void Connection::start() {
  auto self = shared_from_this();
  bool queued = onLoop(loop_, mode_, [self] {
    if (self->ended_) return self->closeDescriptor();
    std::weak_ptr<Connection> weak = self;
    auto timedOut = [weak](foundation::Timer&) {
      if (auto c = weak.lock()) {
        desktop::log(4, foundation::format("A peer of \"%s\" (process %d) left a frame or a write unfinished.",
                                           c->name_.c_str(), static_cast<int>(c->peerPid_.load())));
        c->end(kIPCConnectionInvalid);
      }
    };
    self->frameDeadline_ = foundation::Timer::create(Date::distantFuture(), 0, false, timedOut);
    auto writeDeadline = foundation::Timer::create(Date::distantFuture(), 0, false, timedOut);
    self->loop_->addTimer(self->frameDeadline_, self->mode_);
    self->loop_->addTimer(writeDeadline, self->mode_);
    // Kept alive while open, by the list of open connections: the source
    // holds it weakly, so nothing cycles through it.
    detail::keepWhileOpen(self);
    auto source = foundation::RunLoopSource::createForDescriptor(
        self->fd_, DescriptorEvents::Readable, [weak](DescriptorEvents events) {
          if (auto connection = weak.lock()) connection->serve(events);
        });
    {
      std::lock_guard guard(self->outputLock_);
      self->source_ = source;
      self->writeDeadline_ = writeDeadline;
      if (!self->output_.empty()) {
        source->setDescriptorEvents(DescriptorEvents::Readable | DescriptorEvents::Writable);
        writeDeadline->setFireDate(foundation::currentClock().now().addingTimeInterval(self->frameTimeLimit_));
      }
    }
    self->loop_->addSource(source, self->mode_);
  });
  if (!queued) end(kIPCConnectionInvalid);
}

void Connection::invalidate() {
  {
    std::lock_guard guard(lock_);
    invalidatedHere_ = true;
    // Still connecting: resume() ends it once it has connected.
    if (resumed_ && !started_ && !ended_) return;
  }
  end(kIPCConnectionInvalid);
}

void Connection::serve(DescriptorEvents events) {
  if (ended_) return;
  if (hasEvent(events, DescriptorEvents::Writable)) {
    bool ok;
    {
      std::lock_guard guard(outputLock_);
      ok = flushLocked();
    }
    if (!ok) return end(kIPCConnectionInvalid);
  }
  if (hasEvent(events, DescriptorEvents::Readable) || hasEvent(events, DescriptorEvents::Error)) readAvailable();
}

void Connection::readAvailable() {
  std::vector<std::uint8_t>& buffer = readBuffer();
  bool completed = false;
  for (int pass = 0; pass < kReadsPerPass && !ended_; ++pass) {
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      bool interrupted;
      {
        std::lock_guard guard(lock_);
        // The peer went away while replies were awaited.
        interrupted = !invalidatedHere_ && !pending_.empty();
      }
      return end(interrupted ? kIPCConnectionInterrupted : kIPCConnectionInvalid);
    }
    lastActivity_ = now();
    reader_.feed(buffer.data(), static_cast<std::size_t>(n));
    while (std::optional<Frame> frame = reader_.next()) {
      completed = true;
      dispatch(std::move(*frame));
      if (ended_) return;
    }
    if (reader_.failed()) {
      desktop::log(4, foundation::format("A peer of \"%s\" (process %d) sent a bad frame: %s", name_.c_str(),
                                         static_cast<int>(peerPid_.load()), reader_.error().localizedDescription().c_str()));
      return end(kIPCConnectionInvalid);
    }
    if (static_cast<std::size_t>(n) < buffer.size()) break;
  }
  // A frame under way has the time limit from its first byte, or from the
  // end of the frame before it in the same read.
  if (!reader_.hasPartialFrame())
    frameDeadline_->setFireDate(Date::distantFuture());
  else if (completed || frameDeadline_->fireDate() == Date::distantFuture())
    frameDeadline_->setFireDate(foundation::currentClock().now().addingTimeInterval(frameTimeLimit_));
}

bool Connection::post(foundation::DispatchQueue::Block block) {
  try {
    queue_->async(std::move(block));
    return true;
  } catch (const std::exception& e) {
    // The queue's thread cannot be made now: this connection ends, the
    // process goes on.
    desktop::log(3, foundation::format("Connection \"%s\" cannot run its handlers: %s", name_.c_str(), e.what()));
    if (!ended_) end(kIPCConnectionInvalid);
    return false;
  }
}

void Connection::dispatch(Frame frame) {
  if (frame.kind == FrameKind::Reply) {
    Pending pending;
    {
      std::lock_guard guard(lock_);
      auto it = pending_.find(frame.id);
      if (it == pending_.end()) return;  // late or unknown: dropped
      pending = std::move(it->second);
      pending_.erase(it);
    }
    if (pending.deadline) pending.deadline->invalidate();
    post([reply = std::move(pending.reply), arguments = std::move(frame.arguments)] { reply(arguments); });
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
    ++callsInService_;
    auto inService = std::make_shared<CallInService>(CallInService{weak, &callsInService_});
    auto once = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t id = frame.id;
    reply = [weak, once, id, inService](Arguments arguments) mutable {
      auto self = weak.lock();
      if (!self || once->exchange(true)) return;
      Frame answer{FrameKind::Reply, id, {}, std::move(arguments)};
      Error error;
      if (std::optional<Data> bytes = encodeFrame(answer, maxFrameSize(), &error))
        self->enqueue(std::move(*bytes));
      else
        self->invalidate();  // a reply that cannot travel ends the caller's wait
    };
  }
  post([exported, selector = std::move(frame.selector), arguments = std::move(frame.arguments),
        reply = std::move(reply)]() mutable { exported->receive(selector, arguments, std::move(reply)); });
}

bool Connection::flushLocked() {
  bool progressed = false;
  while (!output_.empty()) {
    const Data& front = output_.front();
    ssize_t n = ::send(fd_, front.data() + outputOffset_, front.size() - outputOffset_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    progressed = true;
    writtenBytes_ += static_cast<std::uint64_t>(n);
    outputOffset_ += static_cast<std::size_t>(n);
    if (outputOffset_ == front.size()) {
      output_.pop_front();
      outputOffset_ = 0;
    }
  }
  if (progressed) {
    lastActivity_ = now();
    outputChanged_.notify_all();
  }
  bool waiting = !output_.empty();
  if (source_)
    source_->setDescriptorEvents(waiting ? DescriptorEvents::Readable | DescriptorEvents::Writable
                                         : DescriptorEvents::Readable);
  // The peer has the time limit to take more, counted from the last progress.
  if (writeDeadline_ && (progressed || !waiting || writeDeadline_->fireDate() == Date::distantFuture()))
    writeDeadline_->setFireDate(waiting ? foundation::currentClock().now().addingTimeInterval(frameTimeLimit_)
                                        : Date::distantFuture());
  return true;
}

std::uint64_t Connection::enqueue(Data bytes) {
  std::unique_lock guard(outputLock_);
  if (fd_ < 0 || ended_) return 0;
  if (queuedBytes_ - writtenBytes_ > kOutputHighWater && !loop_->isCurrent()) {
    Date deadline = foundation::currentClock().now().addingTimeInterval(frameTimeLimit_);
    while (fd_ >= 0 && queuedBytes_ - writtenBytes_ > kOutputHighWater)
      if (!foundation::currentClock().waitUntil(outputChanged_, guard, deadline)) break;
    if (fd_ < 0) return 0;
    if (queuedBytes_ - writtenBytes_ > kOutputHighWater) {
      guard.unlock();
      end(kIPCConnectionInvalid);  // the peer does not take its messages
      return 0;
    }
  }
  queuedBytes_ += bytes.size();
  std::uint64_t mark = queuedBytes_;
  output_.push_back(std::move(bytes));
  if (output_.size() == 1 && !flushLocked()) {
    guard.unlock();
    end(kIPCConnectionInvalid);
    return 0;
  }
  return mark;
}

bool Connection::waitUntilWritten(std::uint64_t mark, Date deadline) {
  if (mark == 0) return false;
  std::unique_lock guard(outputLock_);
  while (writtenBytes_ < mark && fd_ >= 0 && !ended_)
    if (!foundation::currentClock().waitUntil(outputChanged_, guard, deadline)) break;
  return writtenBytes_ >= mark;
}

std::uint64_t Connection::send(const std::string& selector, Arguments arguments, ReplyHandler reply,
                               ErrorHandler onError, double replyTimeLimit) {
  Frame frame{reply ? FrameKind::Call : FrameKind::Message, 0, selector, std::move(arguments)};
  bool open;
  {
    std::lock_guard guard(lock_);
    open = !ended_ && started_ && !invalidatedHere_;
    if (open && reply) {
      frame.id = nextId_++;
      pending_[frame.id] = Pending{std::move(reply), onError, nullptr};
    }
  }
  if (!open) {
    if (onError) post([onError] { onError(connectionError(kIPCConnectionInvalid)); });
    return 0;
  }
  Error error;
  std::optional<Data> bytes = encodeFrame(frame, maxFrameSize(), &error);
  if (!bytes) {
    {
      std::lock_guard guard(lock_);
      pending_.erase(frame.id);
    }
    if (onError) post([onError, error] { onError(error); });
    return 0;
  }
  if (frame.kind == FrameKind::Call && replyTimeLimit > 0) {
    std::weak_ptr<Connection> weak = weak_from_this();
    std::uint64_t id = frame.id;
    auto deadline = foundation::Timer::create(foundation::currentClock().now().addingTimeInterval(replyTimeLimit),
                                              0, false, [weak, id](foundation::Timer&) {
                                                if (auto self = weak.lock()) self->replyTimedOut(id);
                                              });
    bool kept = false;
    {
      std::lock_guard guard(lock_);
      if (auto it = pending_.find(id); it != pending_.end()) {
        it->second.deadline = deadline;
        kept = true;
      }
    }
    if (kept) loop_->addTimer(deadline, mode_);
  }
  // A failed write ends the connection, which hands this message's error
  // handler its error.
  return enqueue(std::move(*bytes));
}

void Connection::replyTimedOut(std::uint64_t id) {
  ErrorHandler onError;
  {
    std::lock_guard guard(lock_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    onError = std::move(it->second.onError);
    pending_.erase(it);
  }
  if (onError) post([onError] { onError(connectionError(kIPCReplyTimedOut)); });
}

bool Connection::isQuiet() const {
  if (callsInService_.load() > 0 || reader_.hasPartialFrame()) return false;
  {
    std::lock_guard guard(outputLock_);
    if (!output_.empty()) return false;
  }
  std::lock_guard guard(lock_);
  return pending_.empty();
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
  for (auto& [id, message] : pending)
    if (message.deadline) message.deadline->invalidate();
  // Handlers may hold the last references to what owns this connection; they
  // go with the block. Where no queue can take it, they run here rather
  // than never.
  auto handlers = std::make_shared<foundation::DispatchQueue::Block>(
      [code, pending = std::move(pending), invalidation = std::move(invalidation),
       interruption = std::move(interruption)]() mutable {
        Error error = connectionError(code);
        for (const auto& [id, message] : pending)
          if (message.onError) message.onError(error);
        if (code == kIPCConnectionInterrupted && interruption) interruption();
        if (invalidation) invalidation();
        pending.clear();
        invalidation = nullptr;
        interruption = nullptr;
      });
  if (!post([handlers] { (*handlers)(); })) (*handlers)();
  if (!loop_) return;  // never connected
  auto self = shared_from_this();
  if (!onLoop(loop_, mode_, [self] { self->closeDescriptor(); })) closeDescriptor();
}

void Connection::closeDescriptor() {
  if (frameDeadline_) frameDeadline_->invalidate();
  std::shared_ptr<foundation::RunLoopSource> source;
  {
    std::lock_guard guard(outputLock_);
    source = std::move(source_);
    if (writeDeadline_) writeDeadline_->invalidate();
    writeDeadline_.reset();
    // The source goes before its descriptor, so no loop waits on a number
    // that may be reused.
    if (source) source->invalidate();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    output_.clear();
    outputChanged_.notify_all();
  }
  if (auto hook = std::move(onEnd_)) hook();
  detail::letGo(this);
}

// ---- the listener

struct Listener::State : std::enable_shared_from_this<Listener::State> {
  std::string name;
  std::string path;
  int listenFd = -1;
  int lockFd = -1;
  std::shared_ptr<foundation::RunLoop> loop;
  std::string mode;
  std::size_t maxConnections = 0;
  std::function<void(std::shared_ptr<Connection>)> accept;
  std::atomic<int> refused{0};
  std::atomic<std::size_t> count{0};
  std::atomic<std::size_t> evicted{0};
  // On the loop's thread only.
  std::shared_ptr<foundation::RunLoopSource> source;
  std::shared_ptr<foundation::Timer> backOff;
  std::map<Connection*, std::weak_ptr<Connection>> connections;
  bool stopped = false;

  void acceptAll();
  bool connectionWaiting() const;
  bool evictQuietest();
  void pauseAccepting(double seconds);
  void resumeAccepting();
  void forget(Connection* connection);
};

void Listener::State::acceptAll() {
  for (int i = 0; i < 64 && !stopped; ++i) {
    // At the limit, room is made only for a connection that waits. With
    // none quiet, the newcomers wait in the backlog until one ends, or until
    // a look a moment later finds one quiet.
    if (connections.size() >= maxConnections) {
      if (!connectionWaiting()) return;
      if (!evictQuietest()) return pauseAccepting(kAcceptBackOff);
    }
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue;
      if (e == EAGAIN || e == EWOULDBLOCK) return;
      // Out of descriptors or memory: the connection stays in the backlog.
      if ((e == EMFILE || e == ENFILE) && evictQuietest()) continue;
      desktop::log(4, foundation::format("Service \"%s\": accepting failed (errno %d); pausing.", name.c_str(), e));
      pauseAccepting(kAcceptBackOff);
      return;
    }
    auto connection = std::shared_ptr<Connection>(new Connection(name, false));
    // Only the user's own processes may use the service.
    if (!connection->adopt(fd)) {
      ++refused;  // counted before the peer can see the end
      ::close(fd);
      continue;
    }
    connection->loop_ = loop;
    connection->mode_ = mode;
    std::weak_ptr<State> weak = shared_from_this();
    Connection* key = connection.get();
    connection->onEnd_ = [weak, key] {
      if (auto self = weak.lock()) self->forget(key);
    };
    connections.emplace(key, connection);
    count = connections.size();
    try {
      accept(connection);
    } catch (const std::exception& e) {
      desktop::log(3, foundation::format("Service \"%s\": setting up a connection failed: %s", name.c_str(), e.what()));
      connection->invalidate();
    }
  }
}

bool Listener::State::connectionWaiting() const {
  pollfd p{listenFd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

bool Listener::State::evictQuietest() {
  std::shared_ptr<Connection> quietest;
  double oldest = 0;
  for (auto& [key, weak] : connections) {
    auto c = weak.lock();
    if (!c || !c->isQuiet()) continue;
    double when = c->lastActivity_.load();
    if (!quietest || when < oldest) {
      quietest = c;
      oldest = when;
    }
  }
  if (!quietest) return false;
  desktop::log(6, foundation::format("Service \"%s\": ending the connection of process %d, quiet the longest, to make room.",
                                     name.c_str(), static_cast<int>(quietest->peerProcessIdentifier())));
  ++evicted;
  quietest->invalidate();  // on this loop: forgotten at once
  connections.erase(quietest.get());
  count = connections.size();
  return true;
}

void Listener::State::pauseAccepting(double seconds) {
  source->setDescriptorEvents(DescriptorEvents::None);
  if (backOff) backOff->invalidate();
  std::weak_ptr<State> weak = shared_from_this();
  backOff = foundation::Timer::create(foundation::currentClock().now().addingTimeInterval(seconds), 0, false,
                                      [weak](foundation::Timer& timer) {
                                        timer.invalidate();  // the pause is over
                                        if (auto self = weak.lock()) self->resumeAccepting();
                                      });
  loop->addTimer(backOff, mode);
}

void Listener::State::resumeAccepting() {
  if (stopped || !source) return;
  if (backOff && backOff->isValid()) return;  // still backing off
  source->setDescriptorEvents(DescriptorEvents::Readable);
}

void Listener::State::forget(Connection* connection) {
  connections.erase(connection);
  count = connections.size();
  // Accepting may have paused at the limit of connections.
  resumeAccepting();
}

std::unique_ptr<Listener> Listener::listen(const std::string& name,
                                           std::function<void(std::shared_ptr<Connection>)> accept, Error* error,
                                           ListenerOptions options) {
  std::optional<std::string> path = serviceSocketPath(name, error);
  if (!path || !accept) return nullptr;
  auto state = std::make_shared<State>();
  state->name = name;
  state->path = *path;
  state->mode = options.mode;
  state->maxConnections = options.maxConnections ? options.maxConnections : maxServedConnections();
  // Connections never take the descriptors the service needs for its own
  // work: room is made before accepting would run out of them.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    std::size_t limit = static_cast<std::size_t>(files.rlim_cur);
    std::size_t reserve = std::max<std::size_t>(16, limit / 8);
    state->maxConnections = std::min(state->maxConnections, limit > reserve ? limit - reserve : 1);
  }
  state->loop = options.runLoop ? options.runLoop : detail::serviceRunLoop(error);
  if (!state->loop) return nullptr;
  state->lockFd = desktop::lockSocketInstance(*path, error);
  if (state->lockFd < 0) return nullptr;
  state->listenFd = desktop::listenOnSocket(*path, error);
  if (state->listenFd < 0) {
    ::close(state->lockFd);
    return nullptr;
  }
  state->accept = std::move(accept);
  std::unique_ptr<Listener> listener(new Listener());
  listener->state_ = state;
  std::weak_ptr<State> weak = state;
  state->source = foundation::RunLoopSource::createForDescriptor(state->listenFd, DescriptorEvents::Readable,
                                                                 [weak](DescriptorEvents) {
                                                                   if (auto self = weak.lock()) self->acceptAll();
                                                                 });
  state->loop->addSource(state->source, state->mode);
  return listener;
}

Listener::~Listener() {
  auto state = state_;
  auto stop = [state] {
    state->stopped = true;
    state->source->invalidate();
    if (state->backOff) state->backOff->invalidate();
  };
  if (state->loop->isCurrent())
    stop();
  else if (!state->loop->performAndWait(stop, {state->mode}))
    state->source->invalidate();  // the loop's thread has ended
  ::unlink(state->path.c_str());
  ::close(state->listenFd);
  ::close(state->lockFd);
}

int Listener::refusedPeers() const { return state_->refused.load(); }
std::size_t Listener::connectionCount() const { return state_->count.load(); }
std::size_t Listener::evictedConnections() const { return state_->evicted.load(); }

}  // namespace ipc
